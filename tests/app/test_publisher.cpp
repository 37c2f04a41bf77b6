// A publisher in its own process, for tests whose process attaches as a client: publishes the
// areas in the inherited IPC scope with channels 1..4 and 129, consumes the transmit queue,
// prints "ready" and runs until its standard input closes.
#include <iostream>
#include <string>

#include "view/publisher_fixture.h"

int main() {
    vq::test::CPublisherFixture pub;
    if (!pub.Open()) {
        std::cout << "failed" << std::endl;
        return 1;
    }
    pub.AddChannels(4);
    vq::test::PublishedChannel analog;
    analog.number = 129;
    analog.label = "ainp1";
    analog.unit = "mV";
    analog.anaMax = 5000;
    pub.AddChannel(analog);
    pub.StartThread();
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    pub.Close();
    return 0;
}
