/*
 * Defines the hook table that StandaloneStartup.cpp fills during static initialisation.
 */
#include "standalone/StandaloneHooks.h"

StandaloneHooks standaloneHooks;
