alter table A add (Extra integer); alter table A drop (Notes); select * from A
