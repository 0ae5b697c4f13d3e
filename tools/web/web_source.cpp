// The adapter between pendulum-web and the run model: follows the folder and hands on its records and
// event facts.
#include "web_source.h"

#include <algorithm>
#include <utility>

namespace web {

namespace fs = std::filesystem;

namespace {

constexpr int64_t SliceMs = 100; // of reading at a time before requests get the lock

} // namespace

Source::Source(fs::path dir, const std::string& zone, report::AnalysisOptions options, Handlers handlers)
    : options_(std::move(options)), handlers_(std::move(handlers)), session_(zone, options_) {
    session_.Follow(std::move(dir),
                    run::Handlers{[this](const Record& r) {
                                      if (handlers_.OnRecord)
                                          handlers_.OnRecord(r, news_);
                                  },
                                  [this](const run::Event& e) {
                                      events_.push_back(e);
                                      // The console's Heap blocks come every few minutes:
                                      // the oldest of them goes first, never an action.
                                      if (events_.size() > EventsKept) {
                                          const auto heap = std::find_if(
                                              events_.begin(), events_.end(), [](const run::Event& x) {
                                                  return x.Fact.Kind == run::FactKind::Heap;
                                              });
                                          events_.erase(heap != events_.end() ? heap : events_.begin());
                                      }
                                      if (handlers_.OnEvent)
                                          handlers_.OnEvent(e, news_);
                                  }});
}

int64_t Source::Poll() {
    // The first reading of a long run takes seconds, and so does a huge log added later: a slice at a
    // time, so that requests get the lock between slices. What comes after the first reading is news.
    news_ = session_.Followed().CaughtUp();
    return session_.Poll(SliceMs);
}

} // namespace web
