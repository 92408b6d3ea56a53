# Live BSTRs, SAFEARRAYs and heap blocks of the platform layer; NA where the
# platform keeps no counts.
platformLiveCounts <- function() {
  .Call(R_platformLiveCounts)
}
