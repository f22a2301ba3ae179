/*
 * Defines the one hook table; its slots start out null.
 */
#include "editor/StandaloneHooks.h"

StandaloneHooks standaloneHooks;
