/*
 * Passes whole value sets both ways between two threads through a pair of triple buffers, neither
 * side waiting. Each sent set gets a serial, which the taking side stamps on what it publishes.
 * Comparing serials tells the sender whether its set has arrived.
 */
#include "core/value_handover.h"

#include <string.h>

void handover_init(ValueHandOver* h, const float values[parameterCount])
{
    HandOverRecord r;
    memset(&r, 0, sizeof r);
    memcpy(r.values, values, sizeof r.values);
    h->toAudio.init(r);
    h->toMain.init(r);
    h->sent = r;
    h->taken = 0;
}

void handover_send(ValueHandOver* h, const float values[parameterCount])
{
    h->sent.serial += 1;
    memcpy(h->sent.values, values, sizeof h->sent.values);
    h->toAudio.put(h->sent);
}

void handover_current(ValueHandOver* h, float values[parameterCount])
{
    h->toMain.fetch();
    const HandOverRecord& shown = h->toMain.current();
    // After send 3, a record still at serial 2 predates it, so the sent set wins; at 3 the
    // published values show.
    const HandOverRecord& newest = h->sent.serial > shown.serial ? h->sent : shown;
    memcpy(values, newest.values, sizeof newest.values);
}

bool handover_take(ValueHandOver* h, float values[parameterCount])
{
    if (!h->toAudio.fetch())
        return false;
    const HandOverRecord& r = h->toAudio.current();
    // Kept for later publishes, which would otherwise look older than this set.
    h->taken = r.serial;
    memcpy(values, r.values, sizeof r.values);
    return true;
}

void handover_publish(ValueHandOver* h, const float values[parameterCount])
{
    HandOverRecord r;
    r.serial = h->taken;
    memcpy(r.values, values, sizeof r.values);
    h->toMain.put(r);
}
