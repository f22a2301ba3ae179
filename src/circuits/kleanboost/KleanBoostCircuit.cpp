#include "KleanBoostCircuit.h"
