#pragma once
// What the server shows: the followed folder's state, kept by one worker thread, read by requests
// under a lock; new records and event lines go to the Server-Sent Events subscribers.
#include "web_alerts.h"
#include "web_source.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace web {

struct ModelOptions {
    std::filesystem::path Dir;
    AnalysisOptions Analysis;
    std::string TimeZone; // IANA name of the zone the logs' stamps are read in; empty: the machine's
    AlertOptions Alerts;
    double PollSeconds = 0.5;
    size_t MaxSubscribers = 256;
};

// An event stream's place in the hub's ring: the id of the last event it was sent.
struct Subscriber {
    uint64_t After = 0;
    bool Reset = false; // the events it asked for are gone: it gets a reset first
};

// The Server-Sent Events every stream gets, numbered and kept in a ring for streams that reconnect.
// Publishing never waits for a client: a stream that falls a whole ring behind gets a reset instead.
class Hub {
public:
    static constexpr size_t Kept = 1024; // the newest events, for a client that reconnects

    explicit Hub(size_t max);
    // A stream from after lastEventId (a reconnecting client's Last-Event-ID) or from now on; none
    // when there are max streams.
    std::shared_ptr<Subscriber> Subscribe(std::optional<std::string_view> lastEventId = std::nullopt);
    void Unsubscribe(const std::shared_ptr<Subscriber>& s);
    // Numbers the event, keeps it and wakes the streams; returns its id.
    uint64_t Publish(std::string_view event, std::string_view data);
    // The stream's next text: the events after its place, or a reset naming the newest id when the
    // ring no longer holds them; empty when nothing came within wait, none once closed.
    std::optional<std::string> Next(Subscriber& s, std::chrono::milliseconds wait);
    void CloseAll();
    size_t Count();
    // Called after each event is published and when all close, off the hub's lock: a server that
    // keeps waiting streams suspended resumes them. Setting another (or none) waits for a call under way.
    void SetWake(std::function<void()> wake);

private:
    struct Message {
        uint64_t Id;
        std::string Text;
    };
    void Wake();
    std::mutex mutex_;
    std::condition_variable ready_;
    std::mutex wakeMutex_;
    std::function<void()> wake_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    std::deque<Message> ring_;
    uint64_t newest_; // the id of the newest event, published or not yet
    size_t max_;
    bool closed_ = false;
};

// A copy of what a request needs, taken under the lock.
struct Snapshot {
    const run::LocalClock* Zone = nullptr; // the stamps' zone, the server's for its whole life
    int64_t NowMs = 0;
    int64_t Records = 0;
    std::optional<int64_t> FirstMs;
    std::optional<Record> Last;
    double IntervalMs = 0;
    std::shared_ptr<const RunReport> Analysis;
    std::string Waiting;       // why there is no analysis yet
    std::string FolderProblem; // why the log folder cannot be read now; empty while it can
    std::optional<double> TurnDeg;
    std::optional<double> StartAngleDeg; // where the swing stood when the turn began to count
    std::optional<int64_t> TurnFromMs;   // and when: the run's first settled record
    std::optional<double> LatitudeGiven;
    double WindowHours = 0; // of the sliding windows' rates
    std::vector<Alert> Alerts;
    double SetPointMm = 0;
    LinkState Link = LinkState::Unknown;
    int64_t LinkSinceMs = 0;
    bool OffSinceStart = false;  // the console has not talked since it started
    std::array<int, 3> Missed{}; // centre, rim 1, rim 2 passes missed in the last hour
    // Counts since the server started, for a monitoring system's rates: records taken in, missed passes
    // (centre, rim 1, rim 2) and link losses in the event log, alerts started by kind (as AlertKinds).
    int64_t RecordsTaken = 0;
    std::array<int64_t, 3> MissedTotal{};
    int64_t LinkLosses = 0;
    std::array<int64_t, std::size(AlertKinds)> AlertsStarted{};
};

using report::Measured;

class Model {
public:
    explicit Model(ModelOptions options);
    ~Model();
    void Start(); // the reading thread and the measuring thread
    void Stop();
    // Reads (all of it the first time), publishes, and measures the run when due, all in the
    // calling thread. Public for tests.
    void Step();

    Snapshot Take();
    std::string StateJson();
    std::string SeriesJson(int64_t fromMs, int64_t toMs, int points);
    // The records SeriesJson shows from..to, one CSV line each; none when more than maxLines.
    std::optional<std::string> SeriesCsv(int64_t fromMs, int64_t toMs, size_t maxLines);
    std::string EventsJson(size_t count);
    // The facts of one of the console's days (its midnight, on its wall clock), read from the logs.
    std::vector<run::Event> DayEvents(int64_t dayMs);
    Hub& Events() { return hub_; }
    // Counts every change of what the answers are built from (records, facts, a measurement, alerts):
    // an answer built at one count holds until the next.
    uint64_t Generation() const { return generation_; }
    const ModelOptions& Options() const { return options_; }
    const run::LocalClock& Zone() const { return source_.Zone(); }

private:
    void Read();
    void MeasureWhenDue();
    void CheckAlerts();
    void OnRecord(const Record& r, bool publish);
    std::string RecordMessage(const Record& r) const;

    ModelOptions options_;
    Hub hub_;
    std::mutex mutex_; // guards all below but the threads
    Source source_;
    Alerts alerts_;
    ConsoleFacts facts_;
    std::shared_ptr<const Measured> measured_;
    std::optional<int64_t> firstMs_;
    std::string waiting_ = "no records yet";
    std::string folderProblem_; // why the folder cannot be read; empty while it can
    std::optional<double> turnDeg_;
    std::optional<double> startAngleDeg_;
    std::optional<int64_t> turnFromMs_;
    std::optional<int64_t> prevAngle_;
    bool newSinceAnalysis_ = false;
    int64_t lastAnalysisMs_ = 0;
    int64_t analysisCostMs_ = 0;
    bool measuredOnce_ = false;
    int64_t recordsTaken_ = 0;
    std::atomic<uint64_t> generation_{0};
    std::array<int64_t, std::size(AlertKinds)> alertsStarted_{};
    std::atomic<bool> stop_{false};
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    std::thread reader_, measurer_;
};

} // namespace web
