// A module file that returns nothing however many outputs are asked for, so that the command's check of
// what came back is reached.
#include <korvan/host_api.h>

extern "C" {

KORVAN_API void zefFunction(int32_t, HostArray*, int32_t, HostArray*) {}

KORVAN_API void zeffilerequiredapiversion(uint32_t* interfaceVersion, uint32_t* reserved) {
    *interfaceVersion = KORVAN_INTERFACE_VERSION;
    *reserved = 0;
}

}  // extern "C"
