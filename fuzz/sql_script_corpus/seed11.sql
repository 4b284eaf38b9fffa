create table A (X integer); insert into A (ID) values (1); insert into A (ID) values (1)
