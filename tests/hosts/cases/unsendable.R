# A server of the positional kinds: names in any letter case, no default
# member, arguments last first; and results with no VARIANT form, which the
# script sees as errors rather than Empty.
server <- environmentServer(list(
  sub = function(a, b) a - b,
  complexNumber = function() 1i,
  aFunction = function() mean,
  fine = function() "fine"))
