#include "core/engine/EngineWorld.hpp"
