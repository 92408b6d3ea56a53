# Events fired to a script that connected to them with host.ConnectObject:
# `server` fires Changed(value, label) from Set, Tick(n) once a step from
# Count, and Unheard, which no script handles, from Quiet; Bell() makes a
# second object, whose Ring fires Rung(times). Every event is fired from
# inside a method the script called, the handlers call back into R, and
# each method answers how many sinks took its events (a handler that
# raised an error did not).
server <- local({
  current <- 0
  self <- NULL
  self <- comObject(
    methods = list(
      set = function(v, label = "none") {
        current <<- v
        comFire(self, "Changed", v, label)
      },
      count = function(n) sum(vapply(seq_len(n), function(i) comFire(self, "Tick", i), 0L)),
      quiet = function() comFire(self, "Unheard"),
      current = function() current,
      bell = function() {
        bell <- NULL
        bell <- comObject(methods = list(ring = function(times) comFire(bell, "Rung", times)),
                          events = list(Rung = "times"), name = "Demo.Bell")
        bell
      }),
    events = list(Changed = c("value", "label"), Tick = "n", Unheard = character()),
    name = "Demo.Notifier")
  self
})
