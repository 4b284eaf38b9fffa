update A set Price = Price + 1, Name = upper(Name) where Name like 'x%'; select * from A
