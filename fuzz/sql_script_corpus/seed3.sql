insert into B select ID, Name, Price from A where ID > 1; select AID, count(*) from B group by AID having count(*) > 1
