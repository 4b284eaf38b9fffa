select * into D from A where Born is not null; select * from D; drop table D
