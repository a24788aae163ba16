// The page's modules as the end-to-end harness sees them, one object per area
// of the interface. A later area adds its line here; nothing else changes.
import * as accountDeletion from '../../account/account-deletion';
import * as citationOpener from '../../citations/citation-opener';
import * as citationOpeningError from '../../citations/citation-opening-error';
import * as citationPort from '../../citations/citation-port';
import * as legislationAddress from '../../service/legislation-address';
import * as nativeCitationOpener from '../../citations/native-citation-opener';
import * as sources from '../../citations/sources';
import * as accountDocument from '../../account/account-document';
import * as accountDossiersClient from '../../account/account-dossiers-client';
import * as accountDossiersError from '../../account/account-dossiers-error';
import * as accountFilesClient from '../../account/account-files-client';
import * as accountFilesError from '../../account/account-files-error';
import * as accountPartsModule from '../../owner/account-parts';
import * as dossierFields from '../../account/dossier-fields';
import * as filesPort from '../../account/files-port';
import * as localTags from '../../account/local-tags';
import * as bootstrap from '../../app/bootstrap';
import * as clientRegistration from '../../service/client-registration';
import * as endpointProfile from '../../service/endpoint-profile';
import * as platform from '../../native/platform';
import * as applicationController from '../../application/application-controller';
import * as applicationErrors from '../../application/application-errors';
import * as discovery from '../../application/discovery';
import * as serviceTokens from '../../service/service-tokens';
import * as dialogueClient from '../../dialogue/dialogue-api-client';
import * as dialogueError from '../../dialogue/dialogue-api-error';
import * as dialogueFlow from '../../dialogue/dialogue-flow';
import * as dialogueParts from '../../owner/dialogue-parts';
import * as dialogueRecords from '../../dialogue/dialogue-records';
import * as documentBackend from '../../documents/storage/backend';
import * as encryptedBackend from '../../documents/storage/encrypted-backend';
import * as extractor from '../../documents/extraction/extractor';
import * as documentLimits from '../../documents/records/limits';
import * as pageStore from '../../storage/page-store';
import * as plainBackend from '../../documents/storage/plain-backend';
import * as documentStore from '../../documents/store';
import * as documentSearch from '../../documents/search';
import * as constants from '../../generated/build-constants';
import * as apiValidation from '../../lib/api-validation-error';
import * as base64 from '../../lib/base64';
import * as clock from '../../lib/clock';
import * as jsonBody from '../../lib/json-body';
import * as utf8 from '../../lib/utf8';
import * as uuid from '../../lib/uuid';
import * as httpBridge from '../../native/http-bridge';
import * as invoke from '../../native/invoke';
import * as nativeHttpClient from '../../native/native-http-client';
import * as nativeHttpError from '../../native/native-http-error';
import * as nativeRequest from '../../native/native-request';
import * as nativeResponse from '../../native/native-response';
import * as macApplication from '../../owner/mac-native-application';
import * as nativeApplicationError from '../../owner/native-application-error';
import * as nativeApplicationOwner from '../../owner/native-application-owner';
import * as aesGcm from '../../protection/aes-gcm';
import * as protectedStorage from '../../storage/protected-storage';
import * as protectionState from '../../protection/protection-state';
import * as sealedText from '../../protection/sealed-text';
import * as sessionController from '../../session/session-controller';
import * as sessionControllerError from '../../session/session-controller-error';
import * as sessionVaultRecord from '../../session/session-vault-record';
import * as vaultPort from '../../session/vault-port';
import * as appAuthError from '../../signin/app-auth-error';
import * as macAuthorizationError from '../../signin/mac-authorization-error';
import * as signInPort from '../../signin/mac-sign-in-port';
import * as pkceAttempt from '../../signin/pkce-attempt';
import * as scopes from '../../signin/scopes';
import * as tokenClient from '../../signin/token-client';
import * as tokenExchangeError from '../../signin/token-exchange-error';
import * as answerExporter from '../../export/answer-exporter';
import * as exportError from '../../export/dialogue-export-error';
import * as localExporter from '../../export/local-exporter';
import * as localLayouts from '../../export/local-layouts';
import * as nativeSavePort from '../../export/native-save-port';
import * as saveController from '../../export/save-controller';
import * as textRecords from '../../export/text-records';
import * as textSaveBackend from '../../export/text-save-backend';
import * as dossierSyncEngine from '../../sync/dossier-sync-engine';
import * as journalStorage from '../../sync/journal-storage';
import * as sharedFields from '../../sync/shared-fields';
import * as syncJournal from '../../sync/sync-journal';
import * as syncMessages from '../../sync/sync-messages';
import * as syncState from '../../sync/sync-state';
import * as workspaceSide from '../../sync/workspace-side';
import * as localWorkspaceStore from '../../workspace/local-workspace-store';
import * as workspaceController from '../../workspace/workspace-controller';
import * as workspaceRecord from '../../workspace/workspace-record';
import * as workspaceStorage from '../../workspace/workspace-storage';
import * as memoryPieces from '../../documents/memory-pieces';
import * as documentsTesting from './documents';
import * as screenViews from '../../screens/dossiers';
import * as screensTesting from './screens';

export const testModules = Object.freeze({
  app: Object.freeze({ ...constants, ...endpointProfile, ...serviceTokens, ...clientRegistration, ...platform }),
  // The page as main.tsx started it: `m.page.startedPage().owner` is the page's own owner.
  page: Object.freeze({ ...bootstrap }),
  owner: Object.freeze({ ...nativeApplicationOwner, ...nativeApplicationError, ...macApplication }),
  lib: Object.freeze({ ...apiValidation, ...base64, ...clock, ...jsonBody, ...utf8, ...uuid }),
  native: Object.freeze({ ...invoke, ...httpBridge, ...nativeHttpClient, ...nativeHttpError, ...nativeRequest, ...nativeResponse }),
  dialogue: Object.freeze({ ...dialogueClient, ...dialogueError, ...dialogueFlow, ...dialogueParts, ...dialogueRecords }),
  citations: Object.freeze({
    ...citationOpener,
    ...citationOpeningError,
    ...citationPort,
    ...legislationAddress,
    ...nativeCitationOpener,
    ...sources,
  }),
  export: Object.freeze({
    ...answerExporter,
    ...exportError,
    ...localExporter,
    ...localLayouts,
    ...nativeSavePort,
    ...saveController,
    ...textRecords,
    ...textSaveBackend,
  }),
  protection: Object.freeze({ ...aesGcm, ...protectedStorage, ...protectionState, ...sealedText }),
  signin: Object.freeze({
    ...appAuthError,
    ...macAuthorizationError,
    ...pkceAttempt,
    ...scopes,
    ...signInPort,
    ...tokenClient,
    ...tokenExchangeError,
  }),
  session: Object.freeze({ ...sessionController, ...sessionControllerError, ...sessionVaultRecord, ...vaultPort }),
  application: Object.freeze({ ...applicationController, ...applicationErrors, ...discovery }),
  account: Object.freeze({
    ...accountDeletion,
    ...accountDocument,
    ...accountDossiersClient,
    ...accountDossiersError,
    ...accountFilesClient,
    ...accountFilesError,
    ...accountPartsModule,
    ...dossierFields,
    ...filesPort,
    ...localTags,
  }),
  workspace: Object.freeze({ ...localWorkspaceStore, ...workspaceController, ...workspaceRecord, ...workspaceStorage, ...memoryPieces }),
  sync: Object.freeze({ ...dossierSyncEngine, ...journalStorage, ...sharedFields, ...syncJournal, ...syncMessages, ...syncState, ...workspaceSide }),
  screens: Object.freeze({ ...screenViews, ...screensTesting }),
  documents: Object.freeze({
    ...documentBackend,
    ...documentLimits,
    ...documentSearch,
    ...documentStore,
    ...encryptedBackend,
    ...extractor,
    ...pageStore,
    ...plainBackend,
    ...documentsTesting,
  }),
});

export type TestModules = typeof testModules;
