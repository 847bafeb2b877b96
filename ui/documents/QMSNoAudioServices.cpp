/*
 * Answers a node request with null before returning, so a waiting caller still gets its
 * completion.
 */
#include "ui/documents/QMSNoAudioServices.h"

void QMSNoAudioServices::qms_manager_create_audio_node_block(std::shared_ptr<const QMSAudioComponent>,
                                                             NodeCompletion completion) {
  if (completion) completion(nullptr);
}
