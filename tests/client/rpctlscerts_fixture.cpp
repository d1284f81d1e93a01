// The certificates the network tests make with the openssl tool (a trusted
// root with an intermediate, a rogue chain, a wrong host), shared by the
// server key check tests.
#include "tests/net/tlscerts_fixture.cpp"
