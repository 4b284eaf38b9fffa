create table C (K integer not null, V string(20), primary key (K)); insert into C values (1, 'a'); insert into C values (1, 'b')
