/** Push channel names. Ids are the API's numeric ids; uuids never appear in channel names. */
type Id = number | string;

export const channelNames = {
  enterprise: (enterpriseId: Id) => `private-enterprise.${enterpriseId}`,
  enterpriseUser: (enterpriseId: Id, userId: Id) => `private-enterprise.${enterpriseId}.user.${userId}`,
  user: (userId: Id) => `private-user.${userId}`,
  environment: (enterpriseId: Id, environmentId: Id) =>
    `private-enterprise.${enterpriseId}.environment.${environmentId}`,
  whatsapp: (enterpriseId: Id, conversationId: Id) =>
    `private-enterprise.${enterpriseId}.wp.${conversationId}`,
  notePresence: (enterpriseId: Id, noteId: Id) => `presence-enterprise.${enterpriseId}.note.${noteId}`,
};
