/* A canary for check_lv2_object.sh: the right export, but a run that takes
   a lock and allocates. The check must name both imports. */
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

__attribute__((visibility("default"))) const void* lv2_descriptor(uint32_t index)
{
    pthread_mutex_lock(&lock);
    void* p = malloc(index + 1);
    pthread_mutex_unlock(&lock);
    return p;
}
