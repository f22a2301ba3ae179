#include "GoldrushCircuit.h"
