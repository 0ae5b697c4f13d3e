// The worker that follows the folder and the state it keeps for the requests.
#include "web_model.h"

#include "web_json.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

namespace web {

namespace {

constexpr int64_t MinAnalysisGapMs = 2000;
// A new record costs a measurement about a millisecond even over a year; one that costs more (going back
// over much of the run for an old record) waits, so that measuring never takes more than a hundredth of
// a core's time.
constexpr int64_t AnalysisCostShare = 100;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

double Wrap180(double deg) {
    return deg - 360 * std::floor((deg + 180) / 360);
}

} // namespace

// Ids go on from the wall clock's milliseconds at start, so an id from before a restart is older than
// every id after it and its client gets a reset.
Hub::Hub(size_t max)
    : newest_(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count())),
      max_(max) {}

std::shared_ptr<Subscriber> Hub::Subscribe(std::optional<std::string_view> lastEventId) {
    std::lock_guard lock(mutex_);
    if (closed_ || subscribers_.size() >= max_)
        return nullptr;
    auto s = std::make_shared<Subscriber>();
    s->After = newest_;
    if (lastEventId) {
        uint64_t id = 0;
        const auto [end, ec] =
            std::from_chars(lastEventId->data(), lastEventId->data() + lastEventId->size(), id);
        // An id this server never gave cannot say what was missed.
        if (ec != std::errc() || end != lastEventId->data() + lastEventId->size() || id > newest_)
            s->Reset = true;
        else
            s->After = id;
    }
    subscribers_.push_back(s);
    return s;
}

void Hub::Unsubscribe(const std::shared_ptr<Subscriber>& s) {
    std::lock_guard lock(mutex_);
    std::erase(subscribers_, s);
}

size_t Hub::Count() {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

uint64_t Hub::Publish(std::string_view event, std::string_view data) {
    uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = ++newest_;
        ring_.push_back({id, fmt::format("id: {}\nevent: {}\ndata: {}\n\n", id, event, data)});
        if (ring_.size() > Kept)
            ring_.pop_front();
    }
    ready_.notify_all();
    Wake();
    return id;
}

void Hub::SetWake(std::function<void()> wake) {
    std::lock_guard lock(wakeMutex_);
    wake_ = std::move(wake);
}

void Hub::Wake() {
    std::lock_guard lock(wakeMutex_);
    if (wake_)
        wake_();
}

std::optional<std::string> Hub::Next(Subscriber& s, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, wait, [&] { return closed_ || s.Reset || s.After < newest_; });
    if (closed_)
        return std::nullopt;
    std::string out;
    if (s.Reset || (s.After < newest_ && (ring_.empty() || ring_.front().Id > s.After + 1))) {
        out =
            fmt::format("id: {}\nevent: reset\ndata: {}\n\n", newest_, JsonText(JsonValue{{"id", newest_}}));
    } else if (s.After < newest_) {
        for (auto it = ring_.begin() + static_cast<ptrdiff_t>(s.After + 1 - ring_.front().Id);
             it != ring_.end(); ++it)
            out += it->Text;
    }
    s.Reset = false;
    s.After = newest_;
    return out;
}

void Hub::CloseAll() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
    Wake();
}

Model::Model(ModelOptions options)
    : options_(std::move(options)), hub_(options_.MaxSubscribers),
      source_(options_.Dir, options_.TimeZone, options_.Analysis,
              Source::Handlers{[this](const Record& r, bool news) { OnRecord(r, news); },
                               [this](const run::Event& e, bool news) {
                                   facts_.Add(e.Fact);
                                   if (news)
                                       hub_.Publish("event", JsonText(EventJson(e, source_.Zone())));
                               }}),
      alerts_(options_.Alerts) {}

Model::~Model() {
    Stop();
}

void Model::Start() {
    auto every = [this](void (Model::*step)()) {
        const auto gap = std::chrono::milliseconds(static_cast<int64_t>(options_.PollSeconds * 1000));
        while (!stop_) {
            (this->*step)();
            std::unique_lock lock(stopMutex_);
            stopCv_.wait_for(lock, gap, [this] { return stop_.load(); });
        }
    };
    reader_ = std::thread(every, &Model::Read);
    measurer_ = std::thread(every, &Model::MeasureWhenDue);
}

void Model::Stop() {
    {
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopCv_.notify_all();
    for (std::thread* t : {&reader_, &measurer_})
        if (t->joinable())
            t->join();
    {
        std::lock_guard lock(mutex_);
        alerts_.EndCommands();
    }
    hub_.CloseAll();
}

void Model::Step() {
    Read();
    MeasureWhenDue();
}

std::string Model::RecordMessage(const Record& r) const {
    JsonValue out = RecordJson(r, source_.Zone());
    out["turn_deg"] = NumberJson(turnDeg_);
    return JsonText(out);
}

void Model::OnRecord(const Record& r, bool publish) {
    ++recordsTaken_;
    firstMs_ = std::min(firstMs_.value_or(r.TimeMs), r.TimeMs);
    if (const auto angle = r.Value(Column::Angle)) {
        // Carried on from the run's settled start, which the measurement finds: before it there is no
        // turn to tell (the console's first records come before its averages have filled).
        if (prevAngle_ && turnDeg_)
            *turnDeg_ += Wrap180(static_cast<double>(*angle - *prevAngle_));
        prevAngle_ = *angle;
    }
    if (publish)
        hub_.Publish("record", RecordMessage(r));
}

void Model::Read() {
    // The first reading of a long run takes seconds: the lock is let go between its slices.
    for (bool more = true, first = true; more && !stop_; first = false) {
        // The loop goes on only through a long first reading: between its slices the requests waiting
        // for the lock get their turn, which a lock taken again at once would deny them.
        if (!first)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex_);
        int64_t lines = 0;
        std::string problem;
        try {
            lines = source_.Poll(); // records and event facts reach OnRecord and the hub meanwhile
        } catch (const ReportError& e) {
            problem = e.what(); // the folder may come back
            more = false;
        }
        for (const std::string& notice : source_.TakeNotices())
            fmt::print(stderr, "pendulum-web: {}\n", notice);
        if (problem != folderProblem_) {
            fmt::print(stderr, "pendulum-web: {}\n",
                       problem.empty() ? fmt::format("{} can be read again", options_.Dir.string())
                                       : problem);
            folderProblem_ = std::move(problem);
        }
        newSinceAnalysis_ = newSinceAnalysis_ || lines > 0;
        generation_ += lines > 0;
        more = more && source_.Reading();
    }
    CheckAlerts();
}

void Model::MeasureWhenDue() {
    const int64_t start = SteadyMs();
    {
        std::lock_guard lock(mutex_);
        if (!newSinceAnalysis_ || source_.Reading() ||
            start - lastAnalysisMs_ < std::max(MinAnalysisGapMs, AnalysisCostShare * analysisCostMs_))
            return;
        newSinceAnalysis_ = false;
    }
    // Off the lock: the new samples join the measurement, which goes on from where it stood.
    const int64_t cpuStart = ThreadCpuMs();
    const std::shared_ptr<const Measured> next = source_.Measure();
    {
        std::lock_guard lock(mutex_);
        measured_ = next;
        ++generation_;
        lastAnalysisMs_ = start;
        // What a renewal costs: the first measurement takes in the whole first reading, which no later
        // record repeats.
        analysisCostMs_ = std::exchange(measuredOnce_, true) ? ThreadCpuMs() - cpuStart : 0;
        if (!next->Rep)
            waiting_ = next->Why;
        // The turn since the run settled (the console's first records come before its averages have
        // filled: the very first one says 0) from the unwrapped samples, carried on to the newest.
        const SeriesView& s = next->Series;
        std::optional<size_t> first, last;
        for (size_t i = 0; i < s.size() && !first; ++i)
            if (s[i].Has(Sample::HasAngle) && s[i].Has(Sample::Settled))
                first = i;
        for (size_t i = s.size(); i > 0 && !last; --i)
            if (s[i - 1].Has(Sample::HasAngle))
                last = i - 1;
        if (next->Rep && first && last && prevAngle_) {
            turnDeg_ = s[*last].Degrees() - s[*first].Degrees() +
                       Wrap180(static_cast<double>(*prevAngle_ - s[*last].Angle));
            startAngleDeg_ = s[*first].Angle;
            turnFromMs_ = s[*first].TimeMs;
        }
    }
    CheckAlerts();
}

void Model::CheckAlerts() {
    std::pair<std::vector<Alert>, std::vector<Alert>> changes;
    {
        std::lock_guard lock(mutex_);
        // Commands already running still get their timeouts while a long reading goes on.
        if (source_.Reading()) {
            alerts_.Tend(NowMs());
            return;
        }
        AlertInputs in;
        in.NowMs = NowMs();
        if (const std::optional<Record>& last = source_.Last()) {
            in.LastMs = last->TimeMs;
            in.AmplitudeMm = ReadingsOf(*last).AmplitudeMm;
            in.Status = static_cast<uint16_t>(last->Value(Column::Stat).value_or(0));
        }
        in.IntervalMs = measured_ && measured_->Rep ? measured_->Rep->Gaps.MedianIntervalMs : 0;
        in.Missed = facts_.MissedSince(in.NowMs - stamps::MsPerHour);
        in.Link = facts_.Link();
        in.LinkSinceMs = facts_.LinkSinceMs();
        in.Recovery = facts_.Recovery();
        in.LogSetPointMm = facts_.SetPointMm();
        changes = alerts_.Update(in);
        for (const Alert& started : changes.first)
            for (size_t k = 0; k < std::size(AlertKinds); ++k)
                alertsStarted_[k] += AlertKinds[k].Name == started.Kind;
    }
    if (!changes.first.empty() || !changes.second.empty()) {
        ++generation_;
        hub_.Publish("alerts", "{}");
    }
}

Snapshot Model::Take() {
    std::lock_guard lock(mutex_);
    Snapshot s;
    s.NowMs = NowMs();
    const Measured* m = measured_.get();
    s.Zone = &source_.Zone();
    s.Records = static_cast<int64_t>((m ? m->Series.size() : 0) + source_.Unmeasured());
    s.FirstMs = firstMs_;
    if (m && m->Rep) {
        s.Analysis = std::shared_ptr<const RunReport>(measured_, &*m->Rep);
        s.FirstMs = m->Rep->FromMs;
        s.IntervalMs = m->Rep->Gaps.MedianIntervalMs;
    }
    s.Last = source_.Last();
    s.Waiting = source_.Reading() && !m ? "reading the logs" : waiting_;
    s.FolderProblem = folderProblem_;
    s.TurnDeg = turnDeg_;
    s.StartAngleDeg = startAngleDeg_;
    s.TurnFromMs = turnFromMs_;
    s.LatitudeGiven = options_.Analysis.LatitudeDeg;
    s.WindowHours = options_.Analysis.WindowHours;
    s.Alerts = alerts_.Active();
    s.SetPointMm = alerts_.SetPointMm();
    s.Link = facts_.Link();
    s.LinkSinceMs = facts_.LinkSinceMs();
    s.OffSinceStart = facts_.OffSinceStart();
    s.Missed = facts_.MissedSince(s.NowMs - stamps::MsPerHour);
    s.RecordsTaken = recordsTaken_;
    s.MissedTotal = facts_.MissedTotal();
    s.LinkLosses = facts_.LinkLosses();
    s.AlertsStarted = alertsStarted_;
    return s;
}

std::string Model::StateJson() {
    return web::StateJson(Take());
}

std::string Model::SeriesJson(int64_t fromMs, int64_t toMs, int points) {
    std::shared_ptr<const Measured> m;
    {
        std::lock_guard lock(mutex_);
        m = measured_;
    }
    // Only the samples sorted and unwrapped by the last measurement; built off the lock.
    if (!m || !m->Rep)
        return web::SeriesJson(SeriesView{}, nullptr, fromMs, toMs, points, source_.Zone());
    return web::SeriesJson(m->Series, &*m->Rep, fromMs, toMs, points, source_.Zone());
}

std::optional<std::string> Model::SeriesCsv(int64_t fromMs, int64_t toMs, size_t maxLines) {
    std::shared_ptr<const Measured> m;
    {
        std::lock_guard lock(mutex_);
        m = measured_;
    }
    // The same samples as SeriesJson's, built off the lock.
    if (!m || !m->Rep)
        return web::SeriesCsv(SeriesView{}, fromMs, toMs, maxLines, source_.Zone());
    return web::SeriesCsv(m->Series, fromMs, toMs, maxLines, source_.Zone());
}

std::vector<run::Event> Model::DayEvents(int64_t dayMs) {
    std::vector<std::filesystem::path> files;
    {
        std::lock_guard lock(mutex_);
        files = source_.EventFiles();
    }
    // Off the lock: a day's logs are read whole.
    return run::DayEvents(files, dayMs);
}

std::string Model::EventsJson(size_t count) {
    std::lock_guard lock(mutex_);
    // The last count lines besides the Heap blocks among them, which the page folds away.
    const auto& events = source_.Events();
    size_t from = events.size();
    for (size_t shown = 0; from > 0 && shown < count; --from)
        shown += events[from - 1].Fact.Kind != run::FactKind::Heap;
    JsonValue out = JsonValue::array();
    for (size_t i = from; i < events.size(); ++i)
        out.push_back(EventJson(events[i], source_.Zone()));
    return JsonText(out);
}

} // namespace web
