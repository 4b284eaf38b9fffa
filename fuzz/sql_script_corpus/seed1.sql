select * from A where Price > 2 order by Name desc; delete from A where ID = 2; select count(*), sum(Price) from A
