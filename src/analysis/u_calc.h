#pragma once
// Swing analysis: the bob's position from the Hall sensors, zero correction, per-period amplitude
// and phase, the swing ellipse and the precession angle. Pure: this tick's readings and settings
// come in as values, what happened goes out as a value; nothing here draws, logs or reads a widget.
#include "link/datagrams.h"
#include "util/averaging.h"

#include <array>
#include <cstddef>
#include <cstdint>

struct CalcState {
    double PosNS = 0, PosEW = 0;
    double PrevPosNS = 0, PrevPosEW = 0;
    double SumPosNS = 0, SumPosEW = 0;
    int32_t Points = 0;
    double AvZeroCorrectionNS = 0, AvZeroCorrectionEW = 0;
    double HallZeroAverageFactor = 0;
    uint16_t LastPositionCounter = 0;
    bool PrevHalfSwing = false;
    double SumCosX = 0, SumSinX = 0, SumCosY = 0, SumSinY = 0;
    double AmplitudeX = 0, AmplitudeY = 0, AngleX = 0, AngleY = 0;
    double DistanceSquared = 0, PrevDistanceSquared = 0;
    bool FoundFarest = false, HaveFirst = false;
    double AvFarestPosNS = 0, AvFarestPosEW = 0;
    double AvMinorAxisNS = 0, AvMinorAxisEW = 0;
    double EllipseMajorAxis = 0, EllipseMinorAxis = 0;
    double EllipseRatio_Percent = 0;
    double EllipseCalibrationFactor = 0;
    double EllipseShortAxis_mm = 0;
    double PrecessionAngle_Radians = 0, PrecessionAngle_Degrees = 0;
};

// What one report brings to the analysis.
struct HallSample {
    uint8_t AdcHallNorth = 0, AdcHallSouth = 0, AdcHallEast = 0, AdcHallWest = 0;
    uint16_t PositionCounter = 0;
    bool HalfSwing = false;
    bool SeenCenter = false;
    bool SeenRim_1 = false; // latched since the last rim indicator
    bool SeenRim_2 = false;
};

// The operator's settings at this tick.
struct HallSettings {
    double HallZeroAverageFactor = 0; // the factor box's number, taken when a period ends
    bool CalibrateHallSensors = false;
    bool Persistence = false;
    bool AutoZeroHallData = false;
    bool HallOnly = false;
    bool PlotRim_1 = false;
    bool PlotRim_2 = false;
    uint16_t SetPoint_Amplitude_mm = 0;
};

// A mark for the compass: what it marks and where, in position units (PosEW east, PosNS north). How a
// kind looks and how many pixels a unit is are the display's business.
struct CompassMark {
    enum class Kind : uint8_t {
        InitCompass,     // start the compass afresh
        Redraw,          // the grid again over what is there
        EraseBlip,       // the previous sample's blip, to be removed
        Blip,            // this sample's position
        AnalysedBlip,    // this sample's position in the analysed half swing
        RimPass,         // a rim coil saw the bob pass, at this sample's position
        FarthestPoint,   // the averaged farthest point of the analysed half
        MinorAxisSample, // the first sample of the analysed half
        TurnedMinorAxis, // the averaged minor axis turned into the major axis' frame
        PrecessionAngle, // the swing's direction, Angle degrees from east towards north
        SensorNorth,     // "Cal Zero": a sensor's reading above the reference, along its own
        SensorSouth,     // direction, in sensor counts
        SensorEast,
        SensorWest,
    };
    Kind What = Kind::Blip;
    double PosEW = 0, PosNS = 0;
    double Angle = 0;
};

// What happened on one sample, for the caller to draw, show and log in this order.
struct HallResult {
    static constexpr int MaxMarks = 12;
    std::array<CompassMark, MaxMarks> Marks{};
    int MarkCount = 0;

    bool PositionChanged = false;  // PosNS/PosEW (not while calibrating)
    bool ZeroCorrected = false;    // a period ended: AvZeroCorrection values
    bool FoundFarest = false;      // farthest point, precession angle and major axis
    bool MinorAxisSampled = false; // minor axis, ratio and short axis in mm
    bool RecordDue = false;        // the centre-pass sample of the analysed half: one data record
    bool ClearSeenRims = false;    // the rim indicators have used the latched rim passes

    void Add(const CompassMark& m) {
        if (MarkCount < MaxMarks)
            Marks[static_cast<size_t>(MarkCount++)] = m;
    }
};

// One sample per valid report: position, zero correction, compass marks, period and ellipse steps.
HallResult ProcessHallData(CalcState& Calc, const HallSample& in, const HallSettings& settings);
// One sample of the period analysis; returns true when a swing period ended with this sample.
bool AddHallData(CalcState& Calc, double PosX, double PosY, int32_t PositionCounter, bool HalfSwing,
                 double HallZeroAverageFactor);

void Rotate(double X, double Y, double Angle, double& XRotated, double& YRotated);
