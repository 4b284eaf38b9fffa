update B set Amount = Amount / 0; delete from B where AID in (select ID from A)
