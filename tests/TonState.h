// A snapshot of everything a Ton holds and of the class-wide header, to show that a
// refused load changed nothing.
#pragma once

#include <sound/Ton.h>

#include <cstring>
#include <vector>

struct TonState {
    long sizeMax;
    long sizeAkt;
    long abtastrate;
    std::vector<double> links;
    std::vector<double> rechts;
    std::vector<char> kopf;

    explicit TonState(const Ton& ton)
        : sizeMax(ton.getSizeMax()), sizeAkt(ton.getSizeAkt()), abtastrate(ton.getAbtastrate()),
          kopf(Ton::kopf, Ton::kopf + sizeof Ton::kopf) {
        for (long i = 0; i < sizeMax; ++i) {
            links.push_back(ton.getLinks(i));
            rechts.push_back(ton.getRechts(i));
        }
    }

    bool operator==(const TonState& o) const {
        return sizeMax == o.sizeMax && sizeAkt == o.sizeAkt && abtastrate == o.abtastrate &&
               kopf == o.kopf &&
               std::memcmp(links.data(), o.links.data(), links.size() * sizeof(double)) == 0 &&
               std::memcmp(rechts.data(), o.rechts.data(), rechts.size() * sizeof(double)) == 0 &&
               links.size() == o.links.size();
    }
};
