#include "supervision/state_machines.hpp"

void FSM0() {}
