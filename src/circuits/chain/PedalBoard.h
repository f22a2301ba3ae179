#pragma once

#include "ChainParameters.h"
#include "DelayLine.h"
#include "StageMeter.h"

#include "../base/DiodeModel.h"
#include "../bluesbuster/BluesBusterCircuit.h"
#include "../bluescourier/BluesCourierCircuit.h"
#include "../fuzz/FuzzCircuit.h"
#include "../goldrush/GoldrushCircuit.h"
#include "../kleanboost/KleanBoostCircuit.h"
#include "../screamer/ScreamerCircuit.h"

namespace quillarbet
{

/** x times 4, rounded to the nearest integer (halves away from zero), times 0.25. */
double round4 (double x) noexcept;

/** The four pedal stages at one internal rate (48 kHz, or the host rate in native mode).

    Works in sub-blocks of at most 32 samples: parameters, order and settings change
    only at their boundaries; fades and gain ramps move per sample. The processor
    writes `incoming` before every block on the audio thread. prepare and reset run
    while no block runs; process on the audio thread. No locks, no atomics, no
    allocation in process. */
struct PedalBoard
{
    static constexpr int subBlock = 32;
    static constexpr int settingsSize = 10;
    static constexpr int supplySize = 5;
    static constexpr int oversamplingLatency = 20; // base-rate samples, every circuit

    ChainParameters incoming;
    ChainParameters current;

    FuzzCircuit fuzz;
    BluesBusterCircuit bluesBuster;
    BluesCourierCircuit bluesCourier;
    GoldrushCircuit goldrush;
    KleanBoostCircuit kleanBoost;
    ScreamerCircuit screamer;

    DelayLine stageDelays[stageRowCount];
    DelayLine latencyPad;
    double appliedSettings[circuitKindCount][settingsSize] = {};
    double fadeLevel[stageRowCount] = {};
    double work[subBlock] = {}, dry[subBlock] = {}, wet[subBlock] = {}, crossfadeWet[subBlock] = {};
    double appliedSupply[circuitKindCount][supplySize] = {};
    bool bluesCourierModOn = true;
    double supplyFade[stageRowCount] = {1.0, 1.0, 1.0, 1.0};
    bool supplyPending[stageRowCount] = {};
    bool live[stageRowCount] = {};
    int silentSamples[stageRowCount] = {};
    int restThreshold = 12000;
    StageMeter meters[stageRowCount];
    double meterDecay = 0.999;
    bool qualityMode = false;   // the mode the circuits run in
    bool qualityWanted = false; // the mode the processor asks for: taken at silence (below)
    double qualityFade = 1.0;   // output level around a quality change (10 ms fades)
    int qualityHold = 0;        // samples of silence left after a quality change
    double internalRate = 48000.0;
    double fadeStep = 0.002;
    double orderFadeStep = 0.004;
    double smoothing = 0.1;
    double modelFade = 1.0;
    double orderFade = 1.0;
    double outputGain = 1.0;
    double lastInVolts = -1.0;
    int latency = 80;
    int period = 1;
    int s1ModelInUse = 0;
    int s1ModelPending = 0;
    int orderIndex = 3; // bit 1 ts_pre, bit 0 kb_pre

    PedalBoard();

    /** Sets the internal rate, prepares every circuit and the delay lines, then resets.
        Runs in qualityMode, with nothing pending (qualityWanted follows it). */
    void prepare (double rate);

    /** Every stage, fade and filter to its settled state for the incoming record. */
    void reset() noexcept;

    /** In place: reads left (and right unless mono), writes the same mono result to both. */
    void process (double* left, double* right, int count, bool mono) noexcept;

    /** Oversampling and Newton tolerance of every circuit from qualityMode. */
    void applyQualityMode() noexcept;

    /** Takes qualityWanted: applyQualityMode, every circuit prepared again, reset. process
        calls it at the first sub-block after a change of qualityWanted has faded the
        output out (10 ms); the output then stays silent until the restarted circuits'
        onset has passed (the latency and 5 ms) and fades back in over 10 ms, so the change
        makes no click. Allocates nothing. */
    void switchQualityMode() noexcept;

    /** Prepares every circuit again at the internal rate (after a quality change). */
    void prepareCircuits() noexcept;

    // Circuit settings: knobs, switches and mods of `current` into component values.
    void applyCircuitSettings (int kind, bool force) noexcept;
    void getSupplySettings (int kind, double* values) const noexcept;
    void applySupplySettings (int kind) noexcept;

    /** The circuit kind row 1 runs for a first-stage model. */
    static int firstStageKind (int model) noexcept { return model + 1; }

  private:
    void advanceParameters() noexcept;
    void processStage (int row, int len, StageMeter& meter, double inputPeak) noexcept;
    void fadeStage (int row, bool on, int len) noexcept;
    void fadeForQuality (int len) noexcept;
    void resetCircuit (int kind) noexcept;
    void processCircuit (int kind, double* buffer, int count) noexcept;
    void setCircuitInputVolts (double volts) noexcept;
    void buildSettingsVector (int kind, double* vector) const noexcept;
    void writeCircuitSettings (int kind, const double* vector) noexcept;

    // Each circuit's share of the settings: its component fields from its settings
    // vector, and from its supply values for the kinds that have them.
    void writeFuzzSettings (const double* vector) noexcept;
    void writeBluesBusterSettings (const double* vector) noexcept;
    void writeBluesCourierSettings (const double* vector) noexcept;
    void writeGoldrushSettings (const double* vector) noexcept;
    void writeKleanBoostSettings (const double* vector) noexcept;
    void writeScreamerSettings (const double* vector) noexcept;
    void writeFuzzSupply (const double* supply) noexcept;
    void writeBluesCourierSupply (const double* supply) noexcept;
    void writeKleanBoostSupply (const double* supply) noexcept;
    bool rowIsOn (int row) const noexcept;
    int rowKind (int row) const noexcept;
    bool supplyDiffers (int kind) const noexcept;
    void restartCircuit (int kind) noexcept;
    int wantedOrder() const noexcept;
};

} // namespace quillarbet
