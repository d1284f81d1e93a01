# The suites that take longest start first: the connection cases wait out
# delayed replies and stops, and begun last they would run alone at the end
# of a small machine's run, its other cores idle. A name the program does
# not list (it failed to build) is passed over.
set_tests_properties(Transports/ConnectionTest/Tcp Transports/ConnectionTest/Tls
                     PROPERTIES COST 1000)
