// A JACK client that stands in for an audio interface in the standalone program's tests:
// two capture ports (what the program takes in) and two playback ports (what it sends
// out), under the client name given.
//
//     qb_jack_tap NAME RECORDING SECONDS
//
// Prints "ready" once its ports exist. Every frame reaching its playback ports is
// recorded (up to SECONDS of them, two channels interleaved as 32-bit floats) and written
// to RECORDING when standard input ends; the frames at which clicks went out are written
// to RECORDING.clicks, one a line. Frames count from the client's activation, in one
// clock for both, so a click's way through the program is the difference.
//
// Standard input, one command a line, each answered with "ok" and the number of frames
// recorded so far:
//   clicks N    from now on a click (one sample of 0.5) on capture 1 every N frames; 0 stops
//   sine A      a 440 Hz sine of amplitude A on capture 1 (0 stops)
//   mark        nothing else
//
// The playback ports declare the one period of delay with which the client hears what
// the program sends it (JACK runs the client before the program, which it feeds); the
// capture ports declare none. So the delay JACK reports for this "interface" is the one
// a click through the program really takes, and the program's own latency comes on top.
#include <jack/jack.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{

struct Tap
{
    jack_client_t* client = nullptr;
    jack_port_t* capture[2] = {};
    jack_port_t* playback[2] = {};

    std::vector<float> recording;       // interleaved, preallocated
    std::vector<jack_nframes_t> clicks; // preallocated
    std::atomic<size_t> recordedFrames{0}, clickCount{0};
    jack_nframes_t frame = 0; // audio thread only

    std::atomic<int> clickEvery{0};
    std::atomic<float> sineAmplitude{0.0f};
    jack_nframes_t nextClick = 0;
    bool clicking = false;
    double sinePhase = 0;
};

int process (jack_nframes_t frames, void* argument)
{
    auto& tap = *static_cast<Tap*> (argument);
    auto* out = static_cast<float*> (jack_port_get_buffer (tap.capture[0], frames));
    auto* outRight = static_cast<float*> (jack_port_get_buffer (tap.capture[1], frames));
    const auto* in = static_cast<const float*> (jack_port_get_buffer (tap.playback[0], frames));
    const auto* inRight = static_cast<const float*> (jack_port_get_buffer (tap.playback[1], frames));
    const int every = tap.clickEvery.load();
    const float amplitude = tap.sineAmplitude.load();
    const double step = 2.0 * 3.141592653589793 * 440.0 / jack_get_sample_rate (tap.client);

    if (every > 0 && !tap.clicking)
        tap.nextClick = tap.frame;

    tap.clicking = every > 0;

    for (jack_nframes_t i = 0; i < frames; ++i, ++tap.frame)
    {
        out[i] = amplitude > 0 ? amplitude * (float)std::sin (tap.sinePhase) : 0.0f;
        outRight[i] = 0.0f;
        tap.sinePhase += step;

        if (tap.clicking && tap.frame >= tap.nextClick)
        {
            out[i] = 0.5f;
            tap.nextClick = tap.frame + (jack_nframes_t)every;

            if (const size_t n = tap.clickCount.load(); n < tap.clicks.size())
            {
                tap.clicks[n] = tap.frame;
                tap.clickCount.store (n + 1);
            }
        }

        if (const size_t n = tap.recordedFrames.load(); 2 * n + 1 < tap.recording.size())
        {
            tap.recording[2 * n] = in[i];
            tap.recording[2 * n + 1] = inRight[i];
            tap.recordedFrames.store (n + 1);
        }
    }

    return 0;
}

void declareLatency (jack_latency_callback_mode_t mode, void* argument)
{
    auto& tap = *static_cast<Tap*> (argument);
    const jack_nframes_t period = jack_get_buffer_size (tap.client);
    jack_latency_range_t range{0, 0};

    if (mode == JackPlaybackLatency)
    {
        range = {period, period};

        for (auto* port : tap.playback)
            jack_port_set_latency_range (port, mode, &range);
    }
    else
    {
        for (auto* port : tap.capture)
            jack_port_set_latency_range (port, mode, &range);
    }
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: qb_jack_tap NAME RECORDING SECONDS\n");
        return 2;
    }

    Tap tap;
    jack_status_t status{};
    tap.client = jack_client_open (argv[1], JackNoStartServer, &status);

    if (tap.client == nullptr)
    {
        std::fprintf (stderr, "qb_jack_tap: no JACK server (status 0x%x)\n", (unsigned)status);
        return 1;
    }

    const auto rate = jack_get_sample_rate (tap.client);
    tap.recording.assign ((size_t)(std::stod (argv[3]) * rate) * 2, 0.0f);
    tap.clicks.assign (4096, 0);

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto number = std::to_string (ch + 1);
        tap.capture[ch] = jack_port_register (tap.client, ("capture_" + number).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                              JackPortIsOutput | JackPortIsTerminal, 0);
        tap.playback[ch] = jack_port_register (tap.client, ("playback_" + number).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsInput | JackPortIsTerminal, 0);
    }

    // The old per-port figure too: JUCE reads the ports' total latency, which JACK adds
    // up from it.
    for (auto* port : tap.playback)
        jack_port_set_latency (port, jack_get_buffer_size (tap.client));

    jack_set_process_callback (tap.client, process, &tap);
    jack_set_latency_callback (tap.client, declareLatency, &tap);

    if (jack_activate (tap.client) != 0)
    {
        std::fprintf (stderr, "qb_jack_tap: cannot activate\n");
        return 1;
    }

    jack_recompute_total_latencies (tap.client);
    std::cout << "ready" << std::endl;

    for (std::string line; std::getline (std::cin, line);)
    {
        if (line.rfind ("clicks ", 0) == 0)
            tap.clickEvery.store (std::stoi (line.substr (7)));
        else if (line.rfind ("sine ", 0) == 0)
            tap.sineAmplitude.store (std::stof (line.substr (5)));

        std::cout << "ok " << tap.recordedFrames.load() << std::endl;
    }

    jack_deactivate (tap.client);
    jack_client_close (tap.client);

    std::ofstream recording (argv[2], std::ios::binary);
    recording.write (reinterpret_cast<const char*> (tap.recording.data()),
                     (std::streamsize) (tap.recordedFrames.load() * 2 * sizeof (float)));

    std::ofstream clicks (std::string (argv[2]) + ".clicks");

    for (size_t i = 0; i < tap.clickCount.load(); ++i)
        clicks << tap.clicks[i] << "\n";

    return 0;
}
