#pragma once
// The Prometheus text format read back as a collector reads it: the TYPE of
// each family, which must come after its HELP and before its samples, and
// every sample by its full name (labels included), each series once.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ParsedMetrics {
  std::map<std::string, std::string> types;
  std::map<std::string, std::string> helps;
  std::map<std::string, double> samples;
  std::vector<std::string> errors;
};

inline ParsedMetrics Parse(const std::string& text) {
  static const std::regex kHelp(R"(# HELP ([a-z_]+) \S.*)");
  static const std::regex kType(R"(# TYPE ([a-z_]+) (counter|gauge))");
  static const std::regex kSample(R"(([a-z_]+)(\{[a-z_]+="(?:[^"\\]|\\.)*"(?:,[a-z_]+="(?:[^"\\]|\\.)*")*\})? (\S+))");
  ParsedMetrics parsed;
  std::istringstream in(text);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, m, kHelp)) {
      parsed.helps[m[1]] = line;
    } else if (std::regex_match(line, m, kType)) {
      if (!parsed.helps.contains(m[1])) parsed.errors.push_back("TYPE before HELP: " + line);
      parsed.types[m[1]] = m[2];
    } else if (std::regex_match(line, m, kSample)) {
      if (!parsed.types.contains(m[1])) parsed.errors.push_back("sample without TYPE: " + line);
      if (parsed.types[m[1]] == "counter" && !std::string(m[1]).ends_with("_total")) {
        parsed.errors.push_back("counter without _total: " + line);
      }
      const std::string series = std::string(m[1]) + std::string(m[2]);
      if (parsed.samples.contains(series)) parsed.errors.push_back("duplicate series: " + line);
      parsed.samples[series] = std::stod(m[3]);
    } else {
      parsed.errors.push_back("not the text format: " + line);
    }
  }
  return parsed;
}
