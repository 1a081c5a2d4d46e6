# Writes each line of TUNES into its own file under SEEDS (cmake -P).
file(STRINGS "${TUNES}" tunes)
file(REMOVE_RECURSE "${SEEDS}")
file(MAKE_DIRECTORY "${SEEDS}")
set(n 0)
foreach(tune IN LISTS tunes)
  math(EXPR n "${n} + 1")
  file(WRITE "${SEEDS}/tune-${n}.txt" "${tune}")
endforeach()
