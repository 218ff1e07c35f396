// The player page's script: its parts from page/js/ in order, with the names of the contract
// between page and movie (player_contract.h) filled in.
#pragma once

#include <string>

namespace zorbe::player {

// Built once; the page carries it inside its closure.
const std::string& pageScript();

}  // namespace zorbe::player
