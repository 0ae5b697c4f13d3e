// The simulator's pendulum with its controller: the two put together, and the true swing read off them.
#include "pendulum_model.h"

#include <cmath>
#include <numbers>

namespace sim {

namespace {

const Config& Checked(const Config& c) {
    Validate(c);
    return c;
}

} // namespace

PendulumModel::PendulumModel(const Config& c)
    : cfg_(Checked(c)), pendulum_(cfg_), firmware_(cfg_, pendulum_) {}

double PendulumModel::TrueAngle_deg() const {
    constexpr double Pi = std::numbers::pi;
    const int64_t opened = firmware_.HalfOpenedBy();
    const bool flag = firmware_.HalfSwingFlag();
    const auto& farEnds = pendulum_.FarEnds();
    for (auto it = farEnds.rbegin(); it != farEnds.rend(); ++it) {
        if (it->Half > opened)
            continue;
        // Each half swing later runs out to the other side.
        double angle = it->Direction + (((opened - it->Half) & 1) != 0 ? Pi : 0.0);
        if (!flag)
            angle += Pi;
        return std::remainder(angle * 180.0 / Pi, 360.0);
    }
    return std::remainder(cfg_.StartAngle_deg + (flag ? 0.0 : 180.0), 360.0);
}

double PendulumModel::Amplitude_mm() const {
    return EllipseNow().A * 1000.0;
}

double PendulumModel::MinorAxis_mm() const {
    return EllipseNow().B * 1000.0;
}

double PendulumModel::TruePosNS_mm() const {
    return pendulum_.At(Time_s()).Y * 1000.0;
}

double PendulumModel::TruePosEW_mm() const {
    return pendulum_.At(Time_s()).X * 1000.0;
}

double PendulumModel::AiryRate_degPerHour() const {
    return sim::AiryRate_degPerHour(cfg_, Amplitude_mm(), MinorAxis_mm());
}

} // namespace sim
