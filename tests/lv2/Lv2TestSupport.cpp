#include "Lv2TestSupport.h"

#include <cmath>
#include <filesystem>
#include <tuple>

#include "tests/support/TestFolders.h"

namespace lv2test {

std::string mdaPath(const std::string& extra) {
  // LV2_PATH names folders of bundles: link the chosen bundles into one.
  const std::string folder = testsupport::makeTempFolder("lv2-path");
  for (const char* bundle : {"mda", "core", "atom", "midi", "urid", "presets", "state", "options", "buf-size",
                             "parameters", "port-groups", "units", "port-props", "ui", "worker", "time"}) {
    const std::string name = std::string(bundle) + ".lv2";
    std::filesystem::create_directory_symlink("/usr/lib/lv2/" + name, folder + "/" + name);
  }
  return extra.empty() ? folder : folder + ":" + extra;
}

std::string probePath() { return TOLVANE_LV2_PROBE_PATH; }

std::string writeMissingBinaryBundle() {
  const std::string parent = testsupport::makeTempFolder("lv2");
  const std::string folder = parent + "/missing.lv2";
  testsupport::writeTextFile(folder + "/manifest.ttl", R"(
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:tolvane:test:missing-binary> a lv2:Plugin ;
  lv2:binary <missing.so> ;
  rdfs:seeAlso <plugin.ttl> .
)");
  testsupport::writeTextFile(folder + "/plugin.ttl", R"(
@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix midi: <http://lv2plug.in/ns/ext/midi#> .
<urn:tolvane:test:missing-binary> a lv2:Plugin , lv2:InstrumentPlugin ;
  doap:name "Missing Binary" ;
  lv2:port [ a lv2:InputPort , atom:AtomPort ; atom:bufferType atom:Sequence ; atom:supports midi:MidiEvent ;
             lv2:index 0 ; lv2:symbol "events" ; lv2:name "Events" ] ,
           [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "left" ; lv2:name "Left" ] ,
           [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 2 ; lv2:symbol "right" ; lv2:name "Right" ] .
)");
  return parent;
}

std::string writeUnstartableBundles() {
  std::string path;
  for (const auto& [name, uri, extra] : {std::tuple{"cannot-start", kCannotStart, ""},
                                         std::tuple{"needs-instance-access", kNeedsInstanceAccess,
                                                    "lv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access> ;"}}) {
    const std::string folder = writeBundle(name, uri,
                                           std::string("<") + uri + "> a lv2:Plugin , lv2:EffectPlugin ; " + extra +
                                               R"(
  doap:name "Unstartable" ;
  lv2:port [ a lv2:InputPort , lv2:AudioPort ; lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
           [ a lv2:OutputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out" ; lv2:name "Out" ] .
)");
    std::filesystem::create_symlink("/usr/lib/lv2/mda.lv2/Piano.so", folder + "/" + name + ".lv2/" + name + ".so");
    path += (path.empty() ? "" : ":") + folder;
  }
  return path;
}

std::string writeBundle(const std::string& name, const std::string& pluginUri, const std::string& pluginTurtle) {
  const std::string parent = testsupport::makeTempFolder("lv2");
  const std::string folder = parent + "/" + name + ".lv2";
  testsupport::writeTextFile(folder + "/manifest.ttl",
                             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n<" +
                                 pluginUri + "> a lv2:Plugin ; lv2:binary <" + name +
                                 ".so> ; rdfs:seeAlso <plugin.ttl> .\n");
  testsupport::writeTextFile(folder + "/plugin.ttl",
                             "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n" +
                                 pluginTurtle);
  return parent;
}

double rms(const float* samples, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return count ? std::sqrt(sum / count) : 0;
}

}  // namespace lv2test
