// Exercises Ton once: synthesises one second of a stereo test tone, saves it to
// "sinus2.wav", loads that file into a second buffer and saves the second buffer to
// "sinus3.wav". A failure is printed to standard error and ends the run with status 1.
#include <sound/Ton.h>

#include <cmath>
#include <iostream>

namespace {

constexpr long kFrames = 44100;
constexpr double kZweiPi = 6.283185307179586;
constexpr double kAmplitude = 0.9;

// Left a 441 Hz sine, right an 882 Hz cosine. The time is accumulated by adding one step
// per frame (not computed as i / 44100), which fixes the last bits of every argument.
void synthesise(Ton& ton) {
    const double schritt = 1.0 / 44100;
    double t = 0.0;
    for (long i = 0; i < kFrames; ++i) {
        ton.setLinks(i, kAmplitude * std::sin(441.0 * kZweiPi * t));
        ton.setRechts(i, kAmplitude * std::cos(882.0 * kZweiPi * t));
        t = t + schritt;
    }
}

} // namespace

int main() {
    Ton ton(kFrames);
    Ton neu(kFrames);
    synthesise(ton);
    if (!ton.speicher("sinus2.wav") || !neu.lade("sinus2.wav") || !neu.speicher("sinus3.wav")) {
        std::cerr << Ton::getFehler() << '\n';
        return 1;
    }
    return 0;
}
