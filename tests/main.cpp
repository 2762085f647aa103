// The test program's entry: GoogleTest with the class-wide state put back after each test.
#include "TestSupport.h"

#include "codec/Isa.h"

ClassWideState::ClassWideState()
    : threads_(Ton::getThreadsMax()), isa_(static_cast<int>(wav::isaInUse())) {
    std::memcpy(kopf_, Ton::kopf, sizeof kopf_);
}

void ClassWideState::restore() const {
    std::memcpy(Ton::kopf, kopf_, sizeof kopf_);
    Ton::setThreadsMax(0);
    if (threads_ != Ton::getThreadsMax())
        Ton::setThreadsMax(threads_);
    wav::useIsa(static_cast<wav::Isa>(isa_));
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClassWideState);
    return RUN_ALL_TESTS();
}
