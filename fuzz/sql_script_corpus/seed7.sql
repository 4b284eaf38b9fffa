select A.Name, B.Amount from A left outer join B on A.ID = B.AID union select Name, null from A order by 1
