select cast(Price as integer), tostring(Born, 'DD MONTH YYYY'), substring(Name from 1 for 2) from A minus select 1, '', '' from B
