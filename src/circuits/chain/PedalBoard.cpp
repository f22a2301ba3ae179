/*
 * Runs the signal through four pedal rows in a switchable order, in sub-blocks of up to 32
 * samples. Each sub-block is mixed to mono in work, parameters move toward the incoming record,
 * and each row then replaces work with a blend of its circuit's output and its delayed input.
 * Padding, output gain and the order fade follow. Changes that would jump are spread out: bypass
 * and model changes crossfade, while order, quality and supply changes wait until a fade has
 * reached silence. Circuits of rows that are off don't run, so they get their settings and a reset
 * when they start again.
 */
#include "PedalBoard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quillarbet
{

namespace
{
    // Indexed by orderIndex: 2 for ts_pre plus 1 for kb_pre, so both together pick entry 3. Each
    // entry must name every row once, or a row would be skipped or run twice on the same state.
    constexpr int rowOrders[4][stageRowCount] = {
        {drawerFuzzRow, firstStageRow, screamerRow, boostRow}, // Screamer after the first stage, boost last
        {drawerFuzzRow, boostRow, firstStageRow, screamerRow}, // kb_pre
        {drawerFuzzRow, screamerRow, firstStageRow, boostRow}, // ts_pre
        {drawerFuzzRow, boostRow, screamerRow, firstStageRow}, // both
    };

    double peakOf (const double* x, int n) noexcept
    {
        double p = 0.0;
#pragma omp simd reduction(max : p)
        for (int i = 0; i < n; ++i)
            p = std::max (p, std::abs (x[i]));
        return p;
    }

    bool hasSupply (int kind) noexcept
    {
        return kind == fuzzKind || kind == bluesCourierKind || kind == kleanBoostKind;
    }

    // The steady clock never runs backwards, so the difference of two readings can't be negative.
    int64_t nowNanoseconds() noexcept
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds> (
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
} // namespace

PedalBoard::PedalBoard() = default;

void PedalBoard::prepare (double rate)
{
    internalRate = rate;
    qualityWanted = qualityMode;
    applyQualityMode();
    prepareCircuits();

    for (auto& d : stageDelays)
        d.setLength (oversamplingLatency); // the same delay as a circuit's oversampling filters

    // The smallest multiple of period that holds the four rows' 4 * 20 = 80 samples. With a period
    // of 32, 111 - 15 = 96, and the pad below adds the other 16.
    latency = (period + 79) - ((period + 79) % period);
    latencyPad.setLength (std::max (latency - 80, 0));

    // Steps per sample for fades of 10 ms and 5 ms: 1/480 and 1/240 at 48 kHz.
    fadeStep = 1.0 / (rate * 0.01);
    orderFadeStep = 1.0 / (rate * 0.005);
    // Applied once per 32-sample sub-block, for a time constant of 15 ms. At 48 kHz that is 1 -
    // exp (-32 / 720), so about 4.3 percent of the remaining distance each time.
    smoothing = 1.0 - std::exp (-32.0 / (rate * 0.015));
    restThreshold = (int)(rate * 0.25);
    meterDecay = std::exp (-32.0 / (rate * 0.3));

    reset();
}

void PedalBoard::prepareCircuits() noexcept
{
    fuzz.prepare (internalRate);
    bluesBuster.prepare (internalRate);
    bluesCourier.sampleRate = internalRate;
    bluesCourier.buildNetlist();
    bluesCourier.reset();
    goldrush.prepare (internalRate);
    kleanBoost.prepare (internalRate);
    screamer.prepare (internalRate);
}

void PedalBoard::applyQualityMode() noexcept
{
    const int factor = qualityMode ? 4 : 2;
    fuzz.oversampler.design (4); // the fuzz always runs 4 times over
    bluesBuster.oversampler.design (factor);
    bluesCourier.oversampler.design (factor);
    goldrush.oversampler.design (factor);
    kleanBoost.oversampler.design (factor);
    screamer.oversampler.design (factor);

    const double netlistTolerance = qualityMode ? 1e-6 : 1e-3;
    const double opAmpTolerance = qualityMode ? 1e-6 : 1e-4;
    fuzz.newtonTolerance = netlistTolerance;
    bluesCourier.newtonTolerance = netlistTolerance;
    goldrush.newtonTolerance = netlistTolerance;
    kleanBoost.newtonTolerance = netlistTolerance;
    bluesBuster.newtonTolerance = opAmpTolerance;
    screamer.newtonTolerance = opAmpTolerance;

    // The Blues Courier's first op-amp takes another form in live mode: rebuild it there.
    if (bluesCourier.liveModels != !qualityMode)
    {
        bluesCourier.liveModels = !qualityMode;
        bluesCourier.built = false;
        bluesCourier.buildNetlist();
    }
}

void PedalBoard::switchQualityMode() noexcept
{
    qualityMode = qualityWanted;
    applyQualityMode();
    prepareCircuits();
    reset();
    // Must follow reset, which sets the fade to 1 and the hold to 0. At 48 kHz with a latency of
    // 80, the hold is 80 + 240 = 320 samples.
    qualityFade = 0.0;
    qualityHold = latency + (int)(internalRate * 0.005);
}

void PedalBoard::setCircuitInputVolts (double volts) noexcept
{
    fuzz.inputVolts = volts;
    bluesBuster.inputVolts = volts;
    bluesCourier.inputVolts = volts;
    goldrush.inputVolts = volts;
    kleanBoost.inputVolts = volts;
    screamer.inputVolts = volts;
}

int PedalBoard::wantedOrder() const noexcept
{
    return (incoming.ts_pre ? 2 : 0) + (incoming.kb_pre ? 1 : 0);
}

bool PedalBoard::rowIsOn (int row) const noexcept
{
    switch (row)
    {
    case drawerFuzzRow:
        return current.logo_on;
    case firstStageRow:
        return current.s1_on;
    case boostRow:
        return current.kat_on;
    default:
        return current.ts_on;
    }
}

int PedalBoard::rowKind (int row) const noexcept
{
    switch (row)
    {
    case drawerFuzzRow:
        return fuzzKind;
    case firstStageRow:
        // Uses the model that is running, not the one asked for: processStage alone decides when
        // to switch, and until then the old circuit must stay the row's circuit.
        return firstStageKind (s1ModelInUse);
    case boostRow:
        return kleanBoostKind;
    default:
        return screamerKind;
    }
}

void PedalBoard::reset() noexcept
{
    // Takes the incoming values at once, without the smoothing that advanceParameters applies.
    current = incoming;
    current.s1_model = std::clamp (current.s1_model, 0, 2);

    lastInVolts = current.in_volts;
    setCircuitInputVolts (current.in_volts);

    // Covers the first-stage models not in use too, so each stored vector matches its circuit. The
    // supply calls below write the settings of their three kinds once more, after the new supply.
    for (int kind = 0; kind < circuitKindCount; ++kind)
        applyCircuitSettings (kind, true);

    applySupplySettings (bluesCourierKind);
    applySupplySettings (fuzzKind);
    applySupplySettings (kleanBoostKind);

    for (int row = 0; row < stageRowCount; ++row)
    {
        supplyFade[row] = 1.0;
        supplyPending[row] = false;
    }

    for (int kind = 0; kind < circuitKindCount; ++kind)
        resetCircuit (kind);

    for (auto& d : stageDelays)
        d.clear();
    latencyPad.clear();

    for (int row = 0; row < stageRowCount; ++row)
    {
        // A row that is on starts fully in, with no fade from dry.
        const bool on = rowIsOn (row);
        fadeLevel[row] = on ? 1.0 : 0.0;
        live[row] = on;
        silentSamples[row] = 0;
    }

    s1ModelInUse = s1ModelPending = current.s1_model;
    modelFade = 1.0;
    orderFade = 1.0;
    qualityFade = 1.0;
    qualityHold = 0;
    orderIndex = (current.ts_pre ? 2 : 0) + (current.kb_pre ? 1 : 0);
    // Decibels to a factor: 0 gives 1, and -20 gives 0.1.
    outputGain = std::pow (10.0, current.out / 20.0);
}

void PedalBoard::resetCircuit (int kind) noexcept
{
    switch (kind)
    {
    case fuzzKind:
        fuzz.reset();
        break;
    case bluesBusterKind:
        bluesBuster.reset();
        break;
    case bluesCourierKind:
        bluesCourier.reset();
        break;
    case goldrushKind:
        goldrush.reset();
        break;
    case kleanBoostKind:
        kleanBoost.reset();
        break;
    default:
        screamer.reset();
        break;
    }
}

void PedalBoard::processCircuit (int kind, double* buffer, int count) noexcept
{
    switch (kind)
    {
    case fuzzKind:
        fuzz.process (buffer, count);
        break;
    case bluesBusterKind:
        bluesBuster.process (buffer, count);
        break;
    case bluesCourierKind:
        bluesCourier.process (buffer, count);
        break;
    case goldrushKind:
        goldrush.process (buffer, count);
        break;
    case kleanBoostKind:
        kleanBoost.process (buffer, count);
        break;
    default:
        screamer.process (buffer, count);
        break;
    }
}

void PedalBoard::restartCircuit (int kind) noexcept
{
    applyCircuitSettings (kind, true);
    if (hasSupply (kind))
        applySupplySettings (kind);
    resetCircuit (kind);
}

bool PedalBoard::supplyDiffers (int kind) const noexcept
{
    double values[supplySize];
    getSupplySettings (kind, values);

    // Written as a negated equality so that a NaN counts as different.
    for (int i = 0; i < supplySize; ++i)
        if (!(values[i] == appliedSupply[kind][i]))
            return true;

    return false;
}

void PedalBoard::process (double* left, double* right, int count, bool mono) noexcept
{
    for (int start = 0; start < count; start += subBlock)
    {
        // The last sub-block takes the rest: a count of 70 runs as 32, 32 and 6.
        const int len = std::min (subBlock, count - start);
        double* l = left + start;
        double* r = right + start;

        for (int i = 0; i < len; ++i)
        {
            const double x = mono ? l[i] : (l[i] + r[i]) * 0.5;
            // A NaN or infinity becomes silence here, before it can enter a circuit's or delay's
            // state.
            work[i] = std::isfinite (x) ? std::clamp (x, -8.0, 8.0) : 0.0;
        }

        advanceParameters();

        // The order changes only when the output has faded to zero, which takes 240 samples at 48
        // kHz. The fade-out ends inside the eighth full sub-block, and the new order starts with
        // the next one.
        if (orderFade <= 0.0)
            orderIndex = wantedOrder();

        if (qualityMode != qualityWanted && qualityFade <= 0.0)
            switchQualityMode();

        // One clock reading and one peak between neighbouring rows: each row's end is
        // the next row's start.
        int64_t started = nowNanoseconds();
        double p = peakOf (work, len);

        for (const int row : rowOrders[orderIndex])
        {
            auto& meter = meters[row];
            meter.inputPeak = std::max (meterDecay * meter.inputPeak, p);

            processStage (row, len, meter, p);

            p = peakOf (work, len);
            meter.outputPeak = std::max (meterDecay * meter.outputPeak, p);
            meter.live = live[row];

            const int64_t finished = nowNanoseconds();
            meter.cpuNanoseconds += finished - started;
            started = finished;
        }

        const double target = std::pow (10.0, current.out / 20.0);
        // Spread over the sub-block, the gain reaches its target at the last sample, apart from
        // rounding.
        const double step = (target - outputGain) / (double)len;
        const bool settled = orderIndex == wantedOrder();

        if (qualityMode != qualityWanted || qualityFade < 1.0)
            fadeForQuality (len);

        if (settled && orderFade >= 1.0 && step == 0.0)
        {
            // Nothing moves: the per-sample fade and ramp would leave both exactly as they are.
            for (int i = 0; i < len; ++i)
            {
                const double y = latencyPad.process (work[i]) * outputGain * orderFade;
                l[i] = y;
                r[i] = y;
            }
        }
        else
        {
            for (int i = 0; i < len; ++i)
            {
                orderFade =
                    settled ? std::min (orderFade + orderFadeStep, 1.0) : std::max (orderFade - orderFadeStep, 0.0);
                outputGain += step;
                const double y = latencyPad.process (work[i]) * outputGain * orderFade;
                l[i] = y;
                r[i] = y;
            }
        }
    }
}

void PedalBoard::fadeForQuality (int len) noexcept
{
    // Out while a change waits, silent while the restarted circuits start, then back in.
    const bool pending = qualityMode != qualityWanted;
    // The hold counts down only once no change is pending, and the level stays at 0 meanwhile. The
    // rise starts when the hold is used up.
    double level = qualityFade;

    for (int i = 0; i < len; ++i)
    {
        if (pending)
            level = std::max (level - fadeStep, 0.0);
        else if (qualityHold > 0)
            --qualityHold;
        else
            level = std::min (level + fadeStep, 1.0);

        work[i] *= level;
    }

    qualityFade = level;
}

void PedalBoard::advanceParameters() noexcept
{
    double* now = current.continuous();
    const double* wanted = incoming.continuous();
    double kept[ChainParameters::continuousCount];

    // The smoothed values are kept aside because now points into current, which the assignment
    // below overwrites whole. That assignment brings in the switches and other values that aren't
    // smoothed; the kept ones then go back on top.
    for (int i = 0; i < ChainParameters::continuousCount; ++i)
    {
        const double d = wanted[i] - now[i];
        // Snapping to the target within 1e-4 ends the approach. Without it, the tiny remaining
        // steps would keep the settings vectors changing and the circuits being rewritten.
        kept[i] = std::abs (d) < 1e-4 ? wanted[i] : now[i] + d * smoothing;
    }

    current = incoming;
    for (int i = 0; i < ChainParameters::continuousCount; ++i)
        now[i] = kept[i];

    current.s1_model = std::clamp (current.s1_model, 0, 2);

    if (!(current.in_volts == lastInVolts))
    {
        lastInVolts = current.in_volts;
        setCircuitInputVolts (current.in_volts);
    }

    // Rows that aren't live are left out; processStage forces their settings when they start.
    if (live[drawerFuzzRow])
        applyCircuitSettings (fuzzKind, false);
    if (live[boostRow])
        applyCircuitSettings (kleanBoostKind, false);
    if (live[screamerRow])
        applyCircuitSettings (screamerKind, false);
    if (live[firstStageRow])
    {
        applyCircuitSettings (firstStageKind (s1ModelInUse), false);
        // Both circuits are heard during a model crossfade, so both follow the knobs.
        if (modelFade < 1.0)
            applyCircuitSettings (firstStageKind (s1ModelPending), false);
    }
}

void PedalBoard::processStage (int row, int len, StageMeter& meter, double inputPeak) noexcept
{
    const bool on = rowIsOn (row);
    auto& delay = stageDelays[row];

    // The delay keeps running for a row that is off, so the chain's latency doesn't depend on
    // which pedals are on.
    if (!on && fadeLevel[row] <= 0.0)
    {
        for (int i = 0; i < len; ++i)
            work[i] = delay.process (work[i]); // only the dry path
        live[row] = false;
        return;
    }

    // Delayed by as much as the circuit's oversampling, so dry and wet line up in the blend. The
    // delay may advance only once per sample, so each path through this method feeds it once.
    for (int i = 0; i < len; ++i)
        dry[i] = delay.process (work[i]);

    if (!live[row])
    {
        if (row == firstStageRow)
        {
            // The row was silent, so there is no old model to fade from and the wanted one starts
            // directly.
            s1ModelInUse = s1ModelPending = current.s1_model;
            modelFade = 1.0;
        }

        const int kind = rowKind (row);
        applyCircuitSettings (kind, true);
        if (hasSupply (kind))
            applySupplySettings (kind);
        resetCircuit (kind);
        live[row] = true;
        silentSamples[row] = 0;
    }

    std::copy (work, work + len, wet);

    const bool quiet = inputPeak < 1e-6;
    // Rest needs a quiet input now and a quarter second of quiet input and output before it. The
    // first louder sub-block runs the circuit again from the state it had.
    const bool resting = quiet && silentSamples[row] >= restThreshold && modelFade >= 1.0;
    meter.resting = resting;
    int kind = rowKind (row);

    if (resting)
    {
        // A resting circuit is not running, so a supply change needs no fade.
        if (hasSupply (kind) && supplyDiffers (kind))
        {
            applySupplySettings (kind);
            resetCircuit (kind);
            supplyPending[row] = false;
            supplyFade[row] = 1.0;
        }

        std::fill (wet, wet + len, 0.0);
        // The blend still runs at rest, so the dry path is heard and switching the pedal on or off
        // still fades.
        fadeStage (row, on, len);
        return;
    }

    if (row == firstStageRow)
    {
        // A model chosen during a running crossfade waits for its end, since only two circuits can
        // be blended at once.
        if (modelFade >= 1.0 && s1ModelInUse != current.s1_model)
        {
            s1ModelPending = s1ModelInUse;
            s1ModelInUse = current.s1_model;
            // The new circuit starts from rest: its output begins only after its
            // oversampling's 20 samples, and does so with a step. Its share rises from
            // that moment, so the step enters at no weight.
            modelFade = -oversamplingLatency * fadeStep;
            // The kind found above belongs to the old model and must be looked up again before the
            // new circuit is set up.
            kind = rowKind (row);
            applyCircuitSettings (kind, true);
            if (kind == bluesCourierKind)
                applySupplySettings (kind);
            resetCircuit (kind);
        }

        processCircuit (kind, wet, len);

        if (modelFade < 1.0)
        {
            std::copy (work, work + len, crossfadeWet);
            processCircuit (firstStageKind (s1ModelPending), crossfadeWet, len);

            for (int i = 0; i < len; ++i)
            {
                modelFade = std::min (modelFade + fadeStep, 1.0);
                // At 48 kHz the fade starts at -20/480: the new circuit has no weight for 20
                // samples, half after 260 and all of it after 500.
                wet[i] = (wet[i] - crossfadeWet[i]) * std::max (modelFade, 0.0) + crossfadeWet[i];
            }

            if (modelFade >= 1.0)
                s1ModelPending = s1ModelInUse;
        }
    }
    else
    {
        processCircuit (kind, wet, len);
    }

    // A supply change during a model crossfade isn't lost: the comparison runs again in each
    // sub-block and catches it once the fade is over.
    if (hasSupply (kind) && supplyDiffers (kind) && !(row == firstStageRow && modelFade < 1.0))
        supplyPending[row] = true;

    if (supplyPending[row] || supplyFade[row] < 1.0)
    {
        // Dip the circuit's output over 5 ms, bring the new supply in at silence.
        const bool pending = supplyPending[row];
        double level = supplyFade[row];

        for (int i = 0; i < len; ++i)
        {
            level = pending ? std::max (level - orderFadeStep, 0.0) : std::min (level + orderFadeStep, 1.0);
            wet[i] *= level;
        }

        supplyFade[row] = level;

        // The supply is read from current only now, so further changes during the dip are
        // included. With the flag cleared, the next sub-block starts to raise the level.
        if (pending && level <= 0.0)
        {
            supplyPending[row] = false;
            // The first stage may have moved to a model without a supply since the flag was set.
            if (hasSupply (kind))
            {
                applySupplySettings (kind);
                resetCircuit (kind);
            }
        }
    }

    double o = 0.0;
    bool finite = true;
    for (int i = 0; i < len; ++i)
    {
        if (std::isfinite (wet[i]))
            o = std::max (o, std::abs (wet[i]));
        else
            finite = false;
    }

    // A bad value could live on in the circuit's state, so the whole sub-block is silenced and the
    // circuit restarted. In the first stage it may have come from the outgoing circuit, so the
    // crossfade ends here and that one is dropped.
    if (!finite)
    {
        std::fill (wet, wet + len, 0.0);
        ++meter.resets;
        o = 0.0;
        restartCircuit (kind);

        if (row == firstStageRow)
        {
            modelFade = 1.0;
            s1ModelPending = s1ModelInUse;
        }
    }

    // Capped at the threshold, so the count can't overflow during long silence. At 48 kHz, 12000
    // samples are 375 full sub-blocks.
    if (quiet && o < 1e-5)
        silentSamples[row] = std::min (silentSamples[row] + len, restThreshold);
    else
        silentSamples[row] = 0;

    fadeStage (row, on, len);
}

void PedalBoard::fadeStage (int row, bool on, int len) noexcept
{
    double level = fadeLevel[row];

    for (int i = 0; i < len; ++i)
    {
        level = on ? std::min (level + fadeStep, 1.0) : std::max (level - fadeStep, 0.0);
        // At level 0 this gives exactly the dry sample.
        work[i] = (wet[i] - dry[i]) * level + dry[i];
    }

    fadeLevel[row] = level;

    // Only a finished fade-out stops the row. Switched on again before that, the circuit carries
    // on and the level rises from where it was.
    if (level <= 0.0 && !on)
        live[row] = false;
}

} // namespace quillarbet
