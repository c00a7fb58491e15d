// evaluate SYSTEM.json INPUT...: each crisp output on a line, as the shortest decimal that reads back to it.
#include <korvan/system.h>

#include <charconv>
#include <iostream>

int main(int argc, char** argv) {
    const korvan::System system = korvan::System::load(argv[1]);
    std::vector<float> inputs;
    for (int i = 2; i < argc; ++i) inputs.push_back(std::stof(argv[i]));
    for (const float output : system.evaluate(inputs).outputs) {
        char text[32];
        std::cout.write(text, std::to_chars(text, text + sizeof text, output).ptr - text) << '\n';
    }
}
