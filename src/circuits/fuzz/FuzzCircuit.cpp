#include "FuzzCircuit.h"
