// Document templates: which document, frame and view classes make up a
// document's window, and the one-document template that reuses them.
#include "platform/framework/afxwin_widgets.h"

CDocTemplate::CDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                           const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource),
      m_pDocClass(pDocClass),
      m_pFrameClass(pFrameClass),
      m_pViewClass(pViewClass) {}

CDocTemplate::~CDocTemplate() = default;

CDocument* CDocTemplate::CreateNewDocument() {
  if (m_pDocClass == nullptr) return nullptr;
  CCmdTarget* object = m_pDocClass->CreateObject();
  auto* pDoc = dynamic_cast<CDocument*>(object);
  // An object of the wrong class has no other owner and is deleted here; deleting null does no
  // harm when CreateObject made nothing.
  if (pDoc == nullptr) delete object;
  return pDoc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc) {
  if (m_pFrameClass == nullptr) return nullptr;
  CCmdTarget* object = m_pFrameClass->CreateObject();
  auto* pFrame = dynamic_cast<CFrameWnd*>(object);
  if (pFrame == nullptr) {
    delete object;
    return nullptr;
  }
  if (!pFrame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, pDoc, m_pViewClass)) {
    // DestroyWindow ends in PostNcDestroy, which deletes the frame, so no delete may follow.
    pFrame->DestroyWindow();
    return nullptr;
  }
  return pFrame;
}

void CDocTemplate::SetDefaultTitle(CDocument* pDoc) {
  pDoc->SetTitle(afx::ResourceString(AFX_IDS_UNTITLED).c_str());
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, const CRuntimeClass* pDocClass,
                                       const CRuntimeClass* pFrameClass, const CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAllDocuments(); }

namespace {

// Shows the hourglass for the life of the object.
class CWaitCursor {
 public:
  CWaitCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(true);
  }
  ~CWaitCursor() {
    if (CWinApp* pApp = AfxGetApp()) pApp->DoWaitCursor(false);
  }
  // A copy would switch the hourglass off a second time.
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// Loads the file into the document. On failure the document has said why;
// its title, path name and the recent files stay, and the views are
// repainted so they show what the document now holds.
BOOL OpenInto(CDocument* pDoc, LPCSTR lpszPathName) {
  CWaitCursor wait;
  const BOOL bWasModified = pDoc->IsModified();
  pDoc->SetModifiedFlag(FALSE);
  if (!pDoc->OnOpenDocument(lpszPathName)) {
    // A flag set during the failed load stands; otherwise the value from before comes back, so a
    // document that was modified still counts as modified.
    if (!pDoc->IsModified()) pDoc->SetModifiedFlag(bWasModified);
    for (CView* pView : pDoc->GetViews()) pView->Invalidate(TRUE);
    return FALSE;
  }
  pDoc->SetPathName(lpszPathName, TRUE);
  return TRUE;
}

}  // namespace

namespace afx {

// The first view with a parent frame decides; a document without views gives null, and
// OpenDocumentFile then makes a new frame.
CFrameWnd* FrameOf(CDocument* pDoc) {
  for (CView* pView : pDoc->GetViews()) {
    if (CFrameWnd* pFrame = pView->GetParentFrame()) return pFrame;
  }
  return nullptr;
}

}  // namespace afx

// Reuses the one document and its frame where they exist and makes what is lacking. A null path
// starts a new document, any other is loaded, and only after that succeeds is the frame updated
// and shown.
CDocument* CSingleDocTemplate::OpenDocumentFile(LPCSTR lpszPathName, BOOL bMakeVisible) {
  CDocument* pDoc = m_pOnlyDoc;
  CFrameWnd* pFrame = nullptr;
  BOOL bCreated = FALSE;
  if (pDoc != nullptr) {
    pFrame = afx::FrameOf(pDoc);
  } else {
    pDoc = CreateNewDocument();
    if (pDoc == nullptr) {
      AfxMessageBox(afx::ResourceString(AFX_IDP_FAILED_TO_CREATE_DOC).c_str());
      return nullptr;
    }
    m_pOnlyDoc = pDoc;
    bCreated = TRUE;
  }
  if (pFrame == nullptr) {
    pFrame = CreateNewFrame(pDoc);
    if (pFrame == nullptr) {
      AfxMessageBox(afx::ResourceString(AFX_IDP_FAILED_TO_CREATE_DOC).c_str());
      // Only a document made in this call is thrown away; one that was open before stays.
      if (bCreated) {
        delete pDoc;
        m_pOnlyDoc = nullptr;
      }
      return nullptr;
    }
    bCreated = TRUE;
  }

  if (lpszPathName == nullptr) {
    SetDefaultTitle(pDoc);
    if (!pDoc->OnNewDocument()) {
      // Closing takes the frame with the document, so a failed start leaves neither; when both
      // existed before, they stay.
      if (bCreated) CloseAllDocuments();
      return nullptr;
    }
  } else if (!OpenInto(pDoc, lpszPathName)) {
    return nullptr;
  }

  CWinApp* pApp = AfxGetApp();
  // Only the first frame becomes the main window, the one whose DestroyWindow ends the event loop.
  if (pApp != nullptr && pApp->m_pMainWnd == nullptr) pApp->m_pMainWnd = pFrame;
  pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
  return pDoc;
}

void CSingleDocTemplate::CloseAllDocuments() {
  CDocument* pDoc = m_pOnlyDoc;
  if (pDoc == nullptr) return;
  // Cleared first, so a nested call during the teardown returns at the null test. The frame goes
  // before the document because destroying it deletes the views, which still refer to the
  // document.
  m_pOnlyDoc = nullptr;
  if (CFrameWnd* pFrame = afx::FrameOf(pDoc)) pFrame->DestroyWindow();
  delete pDoc;
}

CDocument* CSingleDocTemplate::MatchDocument(const std::string& path) const {
  // Paths are compared byte for byte, so another spelling of the same file does not match.
  if (m_pOnlyDoc != nullptr && m_pOnlyDoc->HoldsPathContents() && m_pOnlyDoc->GetPathName() == path) {
    return m_pOnlyDoc;
  }
  return nullptr;
}
