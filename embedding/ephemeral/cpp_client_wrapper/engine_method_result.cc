// The method result's reply lives with the other core parts; this file is kept for builds that
// list it.
#include "core_implementations.cc"
