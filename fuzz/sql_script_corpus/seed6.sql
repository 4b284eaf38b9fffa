create index ByPrice on A (Price desc); drop index A.ByPrice; drop table B; select * from B
