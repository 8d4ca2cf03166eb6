# The agents' transform write-back against a hand loop of transform setters.
set(BENCH_DEPS quarn_navigation_module quarn_navbake quarn_serialize quarn_player)
