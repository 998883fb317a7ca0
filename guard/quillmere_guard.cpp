#include "quillmere_guard.h"
