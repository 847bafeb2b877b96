/*
 * Builds a chord from its three texts, leaving the other readings unset.
 */
#include "theory/QMSChordModel.h"

QMSChordModel::QMSChordModel(std::string name, std::string codeNumber, std::string codeName)
    : qms_chord_name_(std::move(name)),
      qms_chord_code_number_(std::move(codeNumber)),
      qms_chord_code_name_(std::move(codeName)) {}
