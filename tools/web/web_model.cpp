// The worker that follows the folder and the state it keeps for the requests.
#include "web_model.h"

#include "web_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace web {

namespace {

constexpr size_t SubscriberBacklog = 256; // messages; a client further behind is dropped
constexpr int64_t MinAnalysisGapMs = 2000;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

double Wrap180(double deg) {
    return deg - 360 * std::floor((deg + 180) / 360);
}

} // namespace

std::shared_ptr<Subscriber> Hub::Subscribe() {
    std::lock_guard lock(mutex_);
    if (closed_ || subscribers_.size() >= max_)
        return nullptr;
    subscribers_.push_back(std::make_shared<Subscriber>());
    return subscribers_.back();
}

void Hub::Unsubscribe(const std::shared_ptr<Subscriber>& s) {
    std::lock_guard lock(mutex_);
    std::erase(subscribers_, s);
}

size_t Hub::Count() {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

void Hub::Publish(const std::string& message) {
    std::lock_guard lock(mutex_);
    for (const auto& s : subscribers_) {
        {
            std::lock_guard inner(s->Mutex);
            if (s->Queue.size() >= SubscriberBacklog)
                s->Dropped = true;
            else
                s->Queue.push_back(message);
        }
        s->Ready.notify_all();
    }
}

void Hub::CloseAll() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& s : subscribers_) {
        {
            std::lock_guard inner(s->Mutex);
            s->Dropped = true;
        }
        s->Ready.notify_all();
    }
}

Model::Model(ModelOptions options)
    : options_(std::move(options)), hub_(options_.MaxSubscribers), source_(options_.Dir, options_.Analysis),
      alerts_(options_.Alerts) {}

Model::~Model() {
    Stop();
}

void Model::Start() {
    worker_ = std::thread([this] {
        const auto every = std::chrono::milliseconds(static_cast<int64_t>(options_.PollSeconds * 1000));
        while (!stop_) {
            Step();
            std::unique_lock lock(stopMutex_);
            stopCv_.wait_for(lock, every, [this] { return stop_.load(); });
        }
    });
}

void Model::Stop() {
    {
        std::lock_guard lock(stopMutex_);
        stop_ = true;
    }
    stopCv_.notify_all();
    if (worker_.joinable())
        worker_.join();
    hub_.CloseAll();
}

std::string Model::RecordMessage(const Record& r) const {
    return fmt::format("event: record\ndata: {{{},\"turn_deg\":{}}}\n\n", RecordMembers(r),
                       JsonNumber(turnDeg_));
}

void Model::OnRecord(const Record& r, bool publish) {
    missed_.Add(r.TimeMs, static_cast<uint16_t>(r.Value(Column::Stat).value_or(0)));
    if (const auto angle = r.Value(Column::Angle)) {
        if (prevAngle_)
            turnDeg_ = turnDeg_.value_or(0) + Wrap180(static_cast<double>(*angle - *prevAngle_));
        else
            turnDeg_ = 0;
        prevAngle_ = *angle;
    }
    if (publish)
        hub_.Publish(RecordMessage(r));
}

void Model::Step() {
    std::vector<std::string> messages;
    std::pair<std::vector<Alert>, std::vector<Alert>> changes;
    {
        std::lock_guard lock(mutex_);
        PollResult polled;
        try {
            polled = source_.Poll();
        } catch (const ReportError& e) {
            waiting_ = e.what(); // the folder may come back
        }
        for (const Record& r : polled.NewRecords)
            OnRecord(r, !first_);
        for (const EventLine& e : polled.NewEvents)
            messages.push_back(fmt::format("event: event\ndata: {}\n\n", EventJson(e)));
        newSinceAnalysis_ = newSinceAnalysis_ || polled.Lines > 0;

        // A year of records takes a second or two to measure: never more than a tenth of the time.
        const int64_t now = SteadyMs();
        if (newSinceAnalysis_ && now - lastAnalysisMs_ >= std::max(MinAnalysisGapMs, 10 * analysisCostMs_)) {
            std::string why;
            std::optional<Report> r = source_.Analyse(why);
            analysisCostMs_ = SteadyMs() - now;
            lastAnalysisMs_ = now;
            newSinceAnalysis_ = false;
            analysedCount_ = source_.Samples().size();
            if (r) {
                analysis_ = std::make_shared<const Report>(std::move(*r));
                // The turn since the first record from the unwrapped samples, carried on to the newest.
                const auto& s = source_.Samples();
                auto first =
                    std::find_if(s.begin(), s.end(), [](const Sample& x) { return x.Has(Sample::HasAngle); });
                auto last = std::find_if(s.rbegin(), s.rend(),
                                         [](const Sample& x) { return x.Has(Sample::HasAngle); });
                if (first != s.end() && prevAngle_)
                    turnDeg_ = last->Degrees() - first->Degrees() +
                               Wrap180(static_cast<double>(*prevAngle_ - last->Angle));
            } else {
                analysis_.reset();
                waiting_ = why;
            }
        }
        const Snapshot s = [&] {
            Snapshot x;
            x.NowMs = NowMs();
            x.Last = source_.Last();
            return x;
        }();
        AlertInputs in;
        in.NowMs = s.NowMs;
        if (s.Last) {
            in.LastMs = s.Last->TimeMs;
            if (const auto a = s.Last->Value(Column::ARim))
                in.AmplitudeMm = static_cast<double>(*a) / 10;
            in.Status = static_cast<uint16_t>(s.Last->Value(Column::Stat).value_or(0));
        }
        in.IntervalMs = analysis_ ? analysis_->Gaps.MedianIntervalMs : 0;
        in.MissedLastHour = missed_.Count();
        changes = alerts_.Update(in);
        first_ = false;
    }
    for (const std::string& m : messages)
        hub_.Publish(m);
    if (!changes.first.empty() || !changes.second.empty())
        hub_.Publish("event: alerts\ndata: {}\n\n");
}

Snapshot Model::Take() {
    std::lock_guard lock(mutex_);
    Snapshot s;
    s.NowMs = NowMs();
    const auto& samples = source_.Samples();
    s.Records = static_cast<int64_t>(samples.size());
    if (analysis_)
        s.FirstMs = analysis_->FromMs;
    else if (!samples.empty())
        s.FirstMs = std::min_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
                        return a.TimeMs < b.TimeMs;
                    })->TimeMs;
    s.Last = source_.Last();
    s.IntervalMs = analysis_ ? analysis_->Gaps.MedianIntervalMs : 0;
    s.Analysis = analysis_;
    s.Waiting = waiting_;
    s.TurnDeg = turnDeg_;
    s.LatitudeGiven = options_.Analysis.LatitudeDeg;
    s.Alerts = alerts_.Active();
    s.SetPointMm = alerts_.SetPointMm();
    return s;
}

std::string Model::StateJson() {
    return web::StateJson(Take());
}

std::string Model::SeriesJson(int64_t fromMs, int64_t toMs, int points) {
    std::lock_guard lock(mutex_);
    // Only the samples sorted and unwrapped by the last measurement.
    const auto& all = source_.Samples();
    const size_t n = analysis_ ? std::min(analysedCount_, all.size()) : 0;
    return web::SeriesJson(std::span<const Sample>(all.data(), n), analysis_.get(), fromMs, toMs, points);
}

std::string Model::EventsJson(size_t count) {
    std::lock_guard lock(mutex_);
    const auto& events = source_.Events();
    std::string out = "[";
    const size_t from = events.size() > count ? events.size() - count : 0;
    for (size_t i = from; i < events.size(); ++i)
        out += (i > from ? "," : "") + EventJson(events[i]);
    return out + "]";
}

} // namespace web
