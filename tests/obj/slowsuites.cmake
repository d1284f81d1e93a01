# The suites that take longest start first: the agent's and the file's cases
# wait on a test server, and begun last (as under ThreadSanitizer, where they
# took 24 and 15 s) they would run alone at the end of a small machine's
# run, its other cores idle. A name the program does not list (it failed to
# build) is passed over.
set_tests_properties(NextChangeAgentTest FileTest PROPERTIES COST 500)
