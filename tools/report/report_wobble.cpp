// The angle's wobble with 2 theta and 4 theta: a line and both harmonics by least squares.
#include "report_wobble.h"

#include "report_fit.h"

#include "util/physics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace report {

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int N = WobbleFitter::Terms;
using Matrix = std::array<std::array<long double, N>, N>;

// Inverse of a symmetric positive definite matrix by Gauss-Jordan with pivoting; false when singular.
bool Invert(Matrix a, Matrix& inv) {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j)
            inv[i][j] = i == j ? 1 : 0;
    for (int c = 0; c < N; ++c) {
        int pivot = c;
        for (int r = c + 1; r < N; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (!(std::fabs(a[pivot][c]) > 1e-300L))
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(inv[c], inv[pivot]);
        const long double d = a[c][c];
        for (int j = 0; j < N; ++j) {
            a[c][j] /= d;
            inv[c][j] /= d;
        }
        for (int r = 0; r < N; ++r) {
            if (r == c || a[r][c] == 0)
                continue;
            const long double f = a[r][c];
            for (int j = 0; j < N; ++j) {
                a[r][j] -= f * a[c][j];
                inv[r][j] -= f * inv[c][j];
            }
        }
    }
    return true;
}

} // namespace

void WobbleFitter::Add(double hours, double angleDeg, double minorMm, double amplitudeMm) {
    const double theta = angleDeg * Pi / 180.0;
    const double ratio = amplitudeMm > 0 ? minorMm / amplitudeMm : 0.0;
    const double c2 = std::cos(2 * theta), s2 = std::sin(2 * theta);
    // The integrands: a b, a^2, (b/a) cos 2 theta and (b/a) sin 2 theta.
    const std::array<double, Responses> now{0, amplitudeMm * minorMm, amplitudeMm * amplitudeMm, ratio * c2,
                                            ratio * s2};
    if (count_ == 0) {
        firstHours_ = hours;
        minAngle_ = maxAngle_ = angleDeg;
    } else {
        const double dt = hours - prevHours_;
        for (int k = 1; k < Responses; ++k)
            integral_[k] += 0.5 * (now[k] + prev_[k]) * dt;
    }
    ++count_;
    prevHours_ = hours;
    prev_ = now;
    minAngle_ = std::min(minAngle_, angleDeg);
    maxAngle_ = std::max(maxAngle_, angleDeg);
    // Hours from the first record, so that the sums keep their digits over a long run.
    const double t = hours - firstHours_;
    const std::array<double, Terms> x{1, t, c2, s2, std::cos(4 * theta), std::sin(4 * theta), ratio};
    std::array<double, Responses> y{};
    y[0] = angleDeg;
    for (int k = 1; k < Responses; ++k)
        y[k] = integral_[k];
    const auto index = static_cast<int64_t>(std::floor(t / blockHours_));
    if (blockIndex_.empty() || blockIndex_.back() != index) {
        // The run's sums are the closed blocks' and the open one's: each record is summed twice, not three
        // times, which is most of this fitter's cost on a long run.
        if (!blocks_.empty())
            closed_.Add(blocks_.back());
        blocks_.emplace_back();
        blockIndex_.push_back(index);
    }
    Partial& bin = bins_[static_cast<size_t>(DirectionBin(angleDeg))];
    Partial& block = blocks_.back();
    block.N += 1;
    block.T += t;
    bin.N += 1;
    bin.T += t;
    // The upper triangle only: Mirror() fills the rest where a whole matrix is read.
    for (int i = 0; i < Terms; ++i) {
        for (int j = i; j < Terms; ++j) {
            const double p = x[i] * x[j];
            block.XX[i][j] += p;
            bin.XX[i][j] += p;
        }
        for (int k = 0; k < Responses; ++k) {
            const double p = x[i] * y[k];
            block.XY[i][k] += p;
            bin.XY[i][k] += p;
        }
    }
    for (int k = 0; k < Responses; ++k)
        for (int l = k; l < Responses; ++l)
            block.YY[k][l] += y[k] * y[l];
}

WobbleFitter::Sums WobbleFitter::Total() const {
    Sums s = closed_;
    if (!blocks_.empty())
        s.Add(blocks_.back());
    s.Mirror();
    return s;
}

WobbleFitter::Mark WobbleFitter::State() const {
    Mark m;
    m.Closed = closed_;
    m.Count = count_;
    m.Blocks = blocks_.size();
    if (!blocks_.empty()) {
        m.Last = blocks_.back();
        m.LastIndex = blockIndex_.back();
    }
    m.FirstHours = firstHours_;
    m.PrevHours = prevHours_;
    m.MinAngle = minAngle_;
    m.MaxAngle = maxAngle_;
    m.Prev = prev_;
    m.Integral = integral_;
    m.Bins = bins_;
    return m;
}

void WobbleFitter::Restore(const Mark& m) {
    closed_ = m.Closed;
    count_ = m.Count;
    blocks_.resize(m.Blocks);
    blockIndex_.resize(m.Blocks);
    if (m.Blocks > 0) {
        blocks_.back() = m.Last;
        blockIndex_.back() = m.LastIndex;
    }
    firstHours_ = m.FirstHours;
    prevHours_ = m.PrevHours;
    minAngle_ = m.MinAngle;
    maxAngle_ = m.MaxAngle;
    prev_ = m.Prev;
    integral_ = m.Integral;
    bins_ = m.Bins;
}

void WobbleFitter::Turns::SetOwn(double dtt, double axisDeg, double periodS) {
    // dT/T omega (b/a) cos 2(theta - axis), split into cos 2 theta and sin 2 theta.
    const double k = physics::AnisotropyRate_degPerHour(dtt, 1.0, 1.0, periodS, 0.0, 0.0);
    OwnP = k * std::cos(axisDeg * Pi / 90.0);
    OwnQ = k * std::sin(axisDeg * Pi / 90.0);
}

double WobbleFit::At(double thetaDeg) const {
    const double t = thetaDeg * Pi / 180.0;
    return C2 * std::cos(2 * t) + S2 * std::sin(2 * t) + C4 * std::cos(4 * t) + S4 * std::sin(4 * t);
}

double WobbleFitter::MinorRatioSlope() const {
    const Sums total = Total();
    const long double n = total.N;
    if (n < 3)
        return 0.0;
    const long double tMean = total.T / n, sxx = total.XX[1][1] - n * tMean * tMean;
    // b/a is the lead's term: its sums are there.
    return sxx > 0 ? static_cast<double>((total.XX[1][Lead] - tMean * total.XX[0][Lead]) / sxx) : 0.0;
}

WobbleFit WobbleFitter::Result(const Turns& turns, int errorBlocks) const {
    WobbleFit f;
    f.TurnDeg = maxAngle_ - minAngle_;
    f.Enough = count_ > 2 * Terms && f.TurnDeg >= 180.0;
    if (!f.Enough)
        return f;
    const Sums total = Total();
    // The angle less the Airy turn and the suspension's own turn, in its sums.
    const std::array<long double, Responses> w{1, -turns.AiryAB, -turns.AiryAA, -turns.OwnP, -turns.OwnQ};
    auto xy = [&](const auto& sums) {
        std::array<long double, Terms> v{};
        for (int i = 0; i < Terms; ++i)
            for (int k = 0; k < Responses; ++k)
                v[i] += w[k] * sums.XY[i][k];
        return v;
    };
    // A minor axis that does not move (a flat swing, a drive that holds it) leaves no lead to fit.
    const long double ratioSpread = total.XX[Lead][Lead] - total.XX[0][Lead] * total.XX[0][Lead] / total.N;
    const bool lead = ratioSpread > 1e-10L * total.N;
    Matrix design = total.XX;
    std::array<long double, Terms> all = xy(total);
    if (!lead) {
        for (int i = 0; i < Terms; ++i)
            design[i][Lead] = design[Lead][i] = 0;
        design[Lead][Lead] = 1;
        all[Lead] = 0;
    }
    long double yy = 0;
    for (int k = 0; k < Responses; ++k)
        for (int l = 0; l < Responses; ++l)
            yy += w[k] * w[l] * total.YY[k][l];
    Matrix inv{};
    if (!Invert(design, inv)) {
        f.Enough = false;
        return f;
    }
    std::array<long double, Terms> beta{};
    for (int i = 0; i < Terms; ++i)
        for (int j = 0; j < Terms; ++j)
            beta[i] += inv[i][j] * all[j];
    long double rss = yy;
    for (int i = 0; i < Terms; ++i)
        rss -= beta[i] * all[i];
    const long double n = total.N, tMean = total.T / n;
    const long double sxx = total.XX[1][1] - n * tMean * tMean;
    if (!(sxx > 0)) {
        f.Enough = false;
        return f;
    }
    // As if the residuals were independent: sigma^2 (X'X)^-1, and sigma^2 / sxx for the line alone.
    const long double sigma2 = std::max<long double>(0, rss) / (n - Terms);
    Matrix cov{};
    for (int i = 0; i < Terms; ++i)
        for (int j = 0; j < Terms; ++j)
            cov[i][j] = sigma2 * inv[i][j];
    long double lineVariance = sigma2 / sxx;
    // The line's slope less the fitted one is, term by term, each term's coefficient times its own
    // slope against time: the harmonics' share and the lead's. Each share's variance follows from the
    // coefficients' covariance.
    std::array<long double, Terms> slopes{};
    for (int h = 2; h < Terms; ++h)
        slopes[h] = (total.XX[1][h] - tMean * total.XX[0][h]) / sxx;
    auto shareOf = [&](int from, int to, const std::array<long double, Terms>& v) {
        long double sum = 0;
        for (int h = from; h < to; ++h)
            sum += slopes[h] * v[h];
        return sum;
    };
    auto shareVarianceOf = [&](int from, int to, const Matrix& c) {
        long double sum = 0;
        for (int h = from; h < to; ++h)
            for (int k = from; k < to; ++k)
                sum += slopes[h] * c[h][k] * slopes[k];
        return std::max<long double>(0, sum);
    };
    // The residuals' sums x e over blocks of time, the blocks gathered into errorBlocks by their mean
    // hour: their spread gives the covariance (X'X)^-1 (sum g g') (X'X)^-1 whatever the residuals'
    // correlation within a block.
    const long double span = std::max<long double>(prevHours_ - firstHours_, 1e-9L);
    std::vector<Sums> groups(static_cast<size_t>(std::max(errorBlocks, 0)));
    for (const Partial& b : blocks_) {
        if (groups.empty() || b.N == 0)
            break;
        const auto k = static_cast<long>(groups.size());
        const long g = std::clamp(static_cast<long>(b.T / b.N * k / span), 0L, k - 1);
        groups[static_cast<size_t>(g)].Add(b);
    }
    for (Sums& g : groups)
        g.Mirror();
    std::vector<std::array<long double, Terms>> scores;
    std::vector<std::array<long double, 1>> lineScores;
    for (const Sums& g : groups) {
        if (g.N == 0)
            continue;
        const std::array<long double, Terms> gy = xy(g);
        std::array<long double, Terms> e{};
        for (int i = 0; i < Terms; ++i) {
            e[i] = gy[i];
            for (int j = 0; j < Terms; ++j)
                e[i] -= g.XX[i][j] * beta[j];
        }
        scores.push_back(e);
        lineScores.push_back({e[1] - tMean * e[0]});
    }
    // Never below the independent residuals' errors.
    if (const auto robust = ClusteredCovariance<Terms>(inv, scores)) {
        for (int i = 0; i < Terms; ++i)
            if ((*robust)[i][i] > cov[i][i])
                for (int j = 0; j < Terms; ++j)
                    cov[i][j] = cov[j][i] = (*robust)[i][j];
    }
    if (const auto line = ClusteredCovariance<1>({{{1 / sxx}}}, lineScores))
        lineVariance = std::max(lineVariance, (*line)[0][0]);
    f.C2 = static_cast<double>(beta[2]);
    f.S2 = static_cast<double>(beta[3]);
    f.C4 = static_cast<double>(beta[4]);
    f.S4 = static_cast<double>(beta[5]);
    auto amplitude = [&](int i, double& a, double& error) {
        const double c = static_cast<double>(beta[i]), s = static_cast<double>(beta[i + 1]);
        const double cc = static_cast<double>(cov[i][i]), ss = static_cast<double>(cov[i + 1][i + 1]);
        const double cs = static_cast<double>(cov[i][i + 1]);
        a = std::hypot(c, s);
        error = a > 0 ? std::sqrt(std::max(0.0, c * c * cc + s * s * ss + 2 * c * s * cs)) / a
                      : std::sqrt(0.5 * (cc + ss));
    };
    amplitude(2, f.A2, f.A2Error);
    amplitude(4, f.A4, f.A4Error);
    // Each bin's records less the line: the wobble where they point (their mean direction from the
    // harmonics' sums would be biased by the fold; the bin's middle is close enough for a picture).
    for (size_t i = 0; i < bins_.size(); ++i) {
        const Partial& b = bins_[i];
        if (b.N < 1)
            continue;
        const std::array<long double, Terms> by = xy(b);
        const long double off = (by[0] - beta[0] * b.N - beta[1] * b.T - beta[Lead] * b.XX[0][Lead]) / b.N;
        f.Bins.push_back({(static_cast<double>(i) + 0.5) * DirectionBinDeg, static_cast<double>(off)});
    }
    f.RateShare = static_cast<double>(shareOf(2, Lead, beta));
    f.RateShareError = static_cast<double>(std::sqrt(shareVarianceOf(2, Lead, cov)));
    f.LeadPerRatio = static_cast<double>(beta[Lead]);
    f.LeadPerRatioError = static_cast<double>(std::sqrt(std::max<long double>(0, cov[Lead][Lead])));
    f.LeadShare = static_cast<double>(shareOf(Lead, Terms, beta));
    f.LeadShareError = static_cast<double>(std::sqrt(shareVarianceOf(Lead, Terms, cov)));
    f.LineError = static_cast<double>(std::sqrt(lineVariance));
    return f;
}

} // namespace report
