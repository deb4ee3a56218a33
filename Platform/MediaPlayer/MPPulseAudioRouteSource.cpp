/*
 * Keeps a list of PulseAudio sinks current on libpulse's own loop thread and serves copies of it
 * to callers on other threads. Each refresh is a chain of asynchronous replies: the server's
 * default sink name first, then one callback per sink, then a swap of the finished list into place
 * and a call to the change handler if the list differs. Two locks are in play: the loop's lock
 * guards libpulse objects and the gathering state, while the mutex guards the published list and
 * the handler. The loop's thread takes the mutex while holding the loop's lock, so no other thread
 * may wait for the loop's lock while holding the mutex.
 */
#include "MediaPlayer/MPPulseAudioRouteSource.h"

#include <pulse/pulseaudio.h>

#include <chrono>

// Its address is the data pointer of the libpulse callbacks, so it has to stay put and outlive the
// loop's thread.
struct MPPulseAudioRouteSource::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Set on the loop's thread and read by connect() under the loop's lock.
    bool timedOut = false;
    // Everything below is read by callers' threads and written on the loop's thread.
    mutable std::mutex mutex;
    std::vector<MPAudioRoute> routes;
    ChangeHandler handler;
    // A refresh being gathered (only the loop's thread touches these).
    std::string gatheringDefault;
    std::vector<MPAudioRoute> gathering;
    int refreshes = 0;  // finished refreshes, for connect() to wait on the first

    void refresh();
    void finishRefresh();
};

namespace {

void pulseStateChanged(pa_context*, void* data) {
    auto* c = static_cast<MPPulseAudioRouteSource::Connection*>(data);
    pa_threaded_mainloop_signal(c->loop, 0);
}

void pulseTimedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* c = static_cast<MPPulseAudioRouteSource::Connection*>(data);
    c->timedOut = true;
    pa_threaded_mainloop_signal(c->loop, 0);
}

void pulseServerInfo(pa_context* context, const pa_server_info* info, void* data) {
    auto* c = static_cast<MPPulseAudioRouteSource::Connection*>(data);
    // The info is null when the request failed; the name is then empty.
    c->gatheringDefault = info && info->default_sink_name ? info->default_sink_name : "";
    c->gathering.clear();
    if (pa_operation* op = pa_context_get_sink_info_list(
            context,
            [](pa_context*, const pa_sink_info* sink, int eol, void* d) {
                auto* conn = static_cast<MPPulseAudioRouteSource::Connection*>(d);
                // Nonzero marks the end of the list (positive) or a failure (negative), and no
                // sink comes with it; either way the refresh finishes with what was gathered.
                if (eol) return conn->finishRefresh();
                if (!sink || !sink->name) return;
                MPAudioRoute route;
                route.identifier = sink->name;
                route.name = sink->description && *sink->description ? sink->description : sink->name;
                route.picked = route.identifier == conn->gatheringDefault;
                conn->gathering.push_back(std::move(route));
            },
            c))
        pa_operation_unref(op);
    else
        c->finishRefresh();
}

void pulseSubscribed(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
    // The event type packs what changed together with how (new, changed, removed), so the mask is
    // needed before comparing.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<MPPulseAudioRouteSource::Connection*>(data)->refresh();
}

}  // namespace

// Call it on the loop's thread or with the loop's lock held. Dropping the operation's reference
// does not cancel the request.
void MPPulseAudioRouteSource::Connection::refresh() {
    if (pa_operation* op = pa_context_get_server_info(context, pulseServerInfo, this)) pa_operation_unref(op);
}

void MPPulseAudioRouteSource::Connection::finishRefresh() {
    // A default the list does not hold yet (it is changing): the first route stands in, so exactly
    // one route is picked.
    bool anyPicked = false;
    for (const auto& r : gathering) anyPicked = anyPicked || r.picked;
    // For example, with default "c" and sinks "a" and "b", nothing matched and "a" is marked.
    if (!anyPicked && !gathering.empty()) gathering.front().picked = true;
    ChangeHandler notify;
    {
        std::lock_guard lock(mutex);
        // Compared before the move empties the gathered list; a sink event that leaves the routes
        // equal notifies nobody.
        const bool changed = routes != gathering;
        routes = std::move(gathering);
        if (changed) notify = handler;
    }
    gathering.clear();
    ++refreshes;
    pa_threaded_mainloop_signal(loop, 0);
    // Called on a copy with the mutex released, so the handler may call routes(). It runs on the
    // loop's thread, where pickRoute() must not be called: that waits for the same thread.
    if (notify) notify();
}

std::shared_ptr<MPPulseAudioRouteSource> MPPulseAudioRouteSource::connect(double timeoutSeconds) {
    auto source = std::shared_ptr<MPPulseAudioRouteSource>(new MPPulseAudioRouteSource());
    source->connection_ = std::make_unique<Connection>();
    Connection& c = *source->connection_;
    c.loop = pa_threaded_mainloop_new();
    if (!c.loop) return nullptr;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(c.loop);
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "movie-browser");
    c.context = pa_context_new_with_proplist(api, "movie-browser", properties);
    pa_proplist_free(properties);
    if (!c.context) return nullptr;
    pa_context_set_state_callback(c.context, pulseStateChanged, &c);
    if (pa_context_connect(c.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    if (pa_threaded_mainloop_start(c.loop) < 0) return nullptr;

    pa_threaded_mainloop_lock(c.loop);
    struct timeval deadline;
    pa_gettimeofday(&deadline);
    // One deadline covers both waits below: of 2 seconds (2,000,000 microseconds), a connection
    // ready after 1.5 leaves 0.5 for the first list.
    pa_timeval_add(&deadline, static_cast<pa_usec_t>(timeoutSeconds * PA_USEC_PER_SEC));
    pa_time_event* timer = api->time_new(api, &deadline, pulseTimedOut, &c);
    bool ready = false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(c.context);
        if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state) || c.timedOut) break;
        // Waiting releases the loop's lock so that callbacks can run; the state is checked again
        // after every wake-up.
        pa_threaded_mainloop_wait(c.loop);
    }
    if (ready) {
        // Subscribing comes before the first read, so a change made in between still triggers
        // another refresh.
        pa_context_set_subscribe_callback(c.context, pulseSubscribed, &c);
        if (pa_operation* op = pa_context_subscribe(
                c.context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr))
            pa_operation_unref(op);
        c.refresh();
        while (c.refreshes == 0 && !c.timedOut && pa_context_get_state(c.context) == PA_CONTEXT_READY)
            pa_threaded_mainloop_wait(c.loop);
        ready = c.refreshes > 0;
    }
    api->time_free(timer);
    pa_threaded_mainloop_unlock(c.loop);
    // Returning destroys the source, which joins the loop's thread, so the loop's lock must
    // already be released here.
    if (!ready) return nullptr;
    return source;
}

MPPulseAudioRouteSource::~MPPulseAudioRouteSource() {
    if (!connection_ || !connection_->loop) return;
    Connection& c = *connection_;
    if (c.context) {
        pa_threaded_mainloop_lock(c.loop);
        // Callbacks are detached first, so disconnecting does not call back into this object.
        pa_context_set_state_callback(c.context, nullptr, nullptr);
        pa_context_set_subscribe_callback(c.context, nullptr, nullptr);
        pa_context_disconnect(c.context);
        pa_context_unref(c.context);
        pa_threaded_mainloop_unlock(c.loop);
    }
    // Joins the loop's thread, so it is called without the loop's lock; the connection is freed
    // only afterwards.
    pa_threaded_mainloop_stop(c.loop);
    pa_threaded_mainloop_free(c.loop);
}

std::vector<MPAudioRoute> MPPulseAudioRouteSource::routes() const {
    std::lock_guard lock(connection_->mutex);
    return connection_->routes;
}

// Blocks until the server answers. The published list is not touched here: the new picked route
// arrives through the server event and a refresh.
bool MPPulseAudioRouteSource::pickRoute(const std::string& identifier) {
    {
        // The mutex is released before the loop's lock is taken; holding both in this order could
        // deadlock with finishRefresh().
        std::lock_guard lock(connection_->mutex);
        bool known = false;
        for (const auto& r : connection_->routes) known = known || r.identifier == identifier;
        if (!known) return false;
    }
    Connection& c = *connection_;
    struct Answer {
        Connection* c;
        bool done = false, ok = false;
    } answer{&c};
    pa_threaded_mainloop_lock(c.loop);
    pa_operation* op = pa_context_set_default_sink(
        c.context, identifier.c_str(),
        [](pa_context*, int success, void* data) {
            auto* a = static_cast<Answer*>(data);
            a->ok = success != 0;
            a->done = true;
            pa_threaded_mainloop_signal(a->c->loop, 0);
        },
        &answer);
    // The answer lives on this stack, so the wait lasts until the callback has run or the
    // operation is no longer running, as when the connection drops.
    if (op) {
        while (!answer.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(c.loop);
        pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(c.loop);
    return answer.ok;
}

// A refresh that has already copied the previous handler may still call it after this returns.
void MPPulseAudioRouteSource::setChangeHandler(ChangeHandler handler) {
    std::lock_guard lock(connection_->mutex);
    connection_->handler = std::move(handler);
}
